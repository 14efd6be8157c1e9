/*
 * Builds functions that damage a read in place, with their parameters captured by value so that a
 * fault can be kept and applied later. A changed page fails its EDC check unless it is resealed
 * after the change, and that separates the detectable faults from the plausible ones. The rest
 * blank or copy whole stretches, treating the image as one contiguous run of raw pages. Nothing
 * here checks block, page or byte numbers against the image.
 */
#include "support/ReadFaults.h"

#include "PageSpare.h"
#include "support/ImageBuilder.h"

#include <algorithm>
#include <cstring>

namespace Velarin::Testing::ReadFaults {

const Fault intact = [](XNandFlash&) {};

Fault misreadBit(std::uint32_t block, std::uint32_t page, std::uint32_t byte)
{
    // XOR changes the byte whatever it holds, 0x10 to 0x14 for instance, but applying the same
    // fault twice restores it.
    return [=](XNandFlash& read) { read.getPage(block, page)[byte] ^= 0x04; };
}

Fault misreadBlocks(std::uint32_t first, std::uint32_t last, std::uint32_t byte)
{
    return [=](XNandFlash& read) {
        for (std::uint32_t block = first; block <= last; ++block)
            for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page)
                misreadBit(block, page, byte)(read);
    };
}

Fault otherValidPage(std::uint32_t block, std::uint32_t page)
{
    return [=](XNandFlash& read) {
        // The flip comes before the reseal, so that the EDC is made for the changed bytes.
        read.getPage(block, page)[7] ^= 0x40;
        ImageBuilder::reseal(read.getPage(block, page));
    };
}

Fault markedBad(std::uint32_t block)
{
    return [=](XNandFlash& read) {
        PageSpare::setBadBlockMarker(read.getPage(block, 0), PageSpare::badBlockMarker);
        ImageBuilder::reseal(read.getPage(block, 0));
    };
}

Fault droppedPage(std::uint32_t block, std::uint32_t page, std::uint8_t blank)
{
    return [=](XNandFlash& read) {
        std::fill(read.getPage(block, page), read.getPage(block, page) + XNandFlash::rawPageBytes, blank);
    };
}

Fault droppedFrom(std::uint32_t block)
{
    return [=](XNandFlash& read) {
        std::fill(read.getBlock(block), read.getPage(0, 0) + read.getImageSize(), std::uint8_t{0xFF});
    };
}

Fault droppedBlock(std::uint32_t block, std::uint8_t blank)
{
    return [=](XNandFlash& read) { std::fill(read.getBlock(block), read.getBlock(block) + read.getBlockSize(), blank); };
}

Fault pageReadAt(std::uint32_t block, std::uint32_t page, std::uint32_t from)
{
    return [=](XNandFlash& read) { read.writePage(block, page, read.getPage(from, page)); };
}

Fault blockReadAt(std::uint32_t block, std::uint32_t from)
{
    // `copyBlock` takes the source first, the reverse of this function's own parameters.
    return [=](XNandFlash& read) { read.copyBlock(from, block); };
}

Fault shiftedFrom(std::uint32_t block, std::uint32_t page)
{
    return [=](XNandFlash& read) {
        std::uint8_t* first = read.getPage(block, page);
        std::uint8_t* end = read.getPage(0, 0) + read.getImageSize();
        // The ranges overlap, hence memmove. With A B C as the last three pages and `first` at A,
        // the result is A A B: the starting page keeps its content and C is lost.
        std::memmove(first + XNandFlash::rawPageBytes, first, static_cast<std::size_t>(end - first) - XNandFlash::rawPageBytes);
    };
}

const Fault readNothing = droppedFrom(0);

Fault blankChip(const std::set<std::uint16_t>& badBlocks)
{
    return [=](XNandFlash& read) {
        // The chip's full size is copied, so the read must be at least as large as the blank dump.
        const XNandFlashUPtr chip = ImageBuilder::blankDump(badBlocks);
        std::copy(chip->getPage(0, 0), chip->getPage(0, 0) + chip->getImageSize(), read.getPage(0, 0));
    };
}

// Bytes with the bit already set stay as they are, so erased 0xFF pages do not change, while 0x10
// becomes 0x18.
const Fault stuckBit = [](XNandFlash& read) {
    std::uint8_t* bytes = read.getPage(0, 0);
    for (std::size_t at = 0; at < read.getImageSize(); ++at)
        bytes[at] |= 0x08;
};

// Each page is compared as a whole with an erased one before it is changed, so blank pages stay
// blank.
const Fault anotherChip = [](XNandFlash& read) {
    Page erased;
    erased.fill(0xFF);
    for (std::uint32_t block = 0; block < read.getBlockCount(); ++block)
        for (std::uint32_t page = 0; page < read.getPagesPerBlock(); ++page)
            if (pageBytes(read, block, page) != erased)
                otherValidPage(block, page)(read);
};

// Order matters: dropping a block to 0xFF and then misreading a bit in it leaves one 0xFB, while
// the reverse leaves only 0xFF.
Fault both(Fault first, Fault second)
{
    return [=](XNandFlash& read) {
        first(read);
        second(read);
    };
}

} // namespace Velarin::Testing::ReadFaults
