/*
 * Edits two long-lived images by a fuzzer's input and undoes the edits afterwards, so that each
 * run starts from the same state without a full copy. prepare applies the sections and records the
 * blocks they touch; the caller works on the images; restore rewrites the recorded blocks and
 * those the caller reports, then compares the whole Xbox 360 image with the base. A prepare
 * therefore needs its restore before the next one. ChangedBlocks gathers the caller's share of the
 * block numbers from listener calls.
 */
#include "FuzzInput.h"

#include "ByteOrder.h"
#include "PageSpare.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <set>

namespace Velarin::Fuzzing {

namespace {

// The order is the input format: a section's kind byte modulo 6 is compared with these values, so
// reordering them would change what stored inputs mean.
enum Section : std::uint8_t { table, directory, spare, data, device, breakEdc };

struct PageRef {
    std::uint32_t block;
    std::uint32_t page;
    // Orders by block, then page, for std::set: a page that several sections touch is kept once
    // and resealed once.
    bool operator<(const PageRef& other) const
    {
        return block != other.block ? block < other.block : page < other.page;
    }
};

// Writes `bytes` over the data areas of the root pages first, first + 2, ...
void writeAcrossPages(XNandFlash& image, std::uint32_t first, const std::uint8_t* bytes, std::size_t size,
                      std::size_t capacity, std::set<PageRef>& touched)
{
    // Bytes beyond the capacity are dropped, which keeps the last page within the block.
    size = std::min(size, capacity);
    for (std::size_t done = 0; done < size;) {
        // Every second page: with first = 1, byte 1024 falls on page 1 + 2 * 2 = 5.
        const std::uint32_t page = first + static_cast<std::uint32_t>(done / 512) * 2;
        const std::size_t offset = done % 512;
        // Stops at the end of the 512-byte data area, so the spare stays untouched: 700 bytes
        // become 512 on one page and 188 on the next.
        const std::size_t count = std::min(size - done, 512 - offset);
        std::memcpy(image.getPage(baseRootBlock, page) + offset, bytes + done, count);
        touched.insert({baseRootBlock, page});
        done += count;
    }
}

} // namespace

const std::vector<std::uint8_t>& baseImage()
{
    // Built on the first call and kept: every restore copies from these bytes and compares with
    // them.
    static const std::vector<std::uint8_t> image = Testing::Scenarios::everyKindOfEntry().bytes();
    return image;
}

namespace {

// Applies the input's edits to `image` (the base image) and `halvorn` (a
// blank dump); returns the blocks changed in each.
void applyEdits(const std::uint8_t* input, std::size_t size, XNandFlash& image, XNandFlash& halvorn,
                std::set<unsigned long>& editedBlocks, std::set<unsigned long>& markedBlocks)
{
    std::set<PageRef> touched;
    std::set<PageRef> broken;
    std::size_t at = 0;
    // A section needs its three header bytes; one or two bytes left at the end are ignored.
    while (at + 3 <= size) {
        const std::uint8_t kind = input[at];
        // A length beyond the input is cut to what is left: 500 announced with 10 bytes remaining
        // gives 10.
        const std::size_t length = std::min<std::size_t>(ByteOrder::readLittle16(input + at + 1), size - at - 3);
        const std::uint8_t* payload = input + at + 3;
        at += 3 + length;
        // Any byte selects a section: 13 is 13 % 6 = 1, a directory section.
        switch (kind % 6) {
        case table:
            writeAcrossPages(image, 0, payload, length, 4 * 512, touched);
            break;
        case directory:
            writeAcrossPages(image, 1, payload, length, 16 * 512, touched);
            break;
        case spare:
        case data:
        case breakEdc: {
            if (length < 3)
                break;
            // The remainders keep every input on the image: block 1025 becomes 1, page 33 becomes
            // 1.
            const PageRef ref{ByteOrder::readLittle16(payload) % 1024u, payload[2] % 32u};
            std::uint8_t* page = image.getPage(ref.block, ref.page);
            if (kind % 6 == spare) {
                std::memcpy(page + 512, payload + 3, std::min<std::size_t>(length - 3, 16));
                touched.insert(ref);
            } else if (kind % 6 == data && length >= 5) {
                // The copy ends with the data area: at offset 510 at most two bytes are written.
                const std::size_t offset = ByteOrder::readLittle16(payload + 3) % 512;
                std::memcpy(page + offset, payload + 5, std::min<std::size_t>(length - 5, 512 - offset));
                touched.insert(ref);
            } else if (kind % 6 == breakEdc) {
                // Only noted here: the EDC is spoiled after all sections are applied.
                broken.insert(ref);
            }
            break;
        }
        case device:
            if (length >= 3) {
                const std::uint16_t block = ByteOrder::readLittle16(payload) % 1024u;
                const std::uint8_t marker = payload[2];
                if (marker == PageSpare::badBlockMarker)
                    Testing::markBad(halvorn, block);
                else
                    PageSpare::setBadBlockMarker(halvorn.getPage(block, 0), marker);
                // Recorded so that restore erases the block again.
                markedBlocks.insert(block);
            }
            break;
        }
    }
    // Done once all sections are in, so that each EDC covers the page's final bytes.
    for (const PageRef& ref : touched) {
        Testing::ImageBuilder::reseal(image.getPage(ref.block, ref.page));
        editedBlocks.insert(ref.block);
    }
    // Must follow the resealing, which would otherwise repair these pages. Flipping one bit of the
    // computed EDC makes sure that the stored one differs.
    for (const PageRef& ref : broken) {
        std::uint8_t* page = image.getPage(ref.block, ref.page);
        PageSpare::setEdc(page, PageSpare::computeEdc(page) ^ 1);
        editedBlocks.insert(ref.block);
    }
}

XNandFlashUPtr copyOfBase()
{
    XNandFlashUPtr image(new XNandFlash());
    std::memcpy(image->getPage(0, 0), baseImage().data(), baseImage().size());
    return image;
}

} // namespace

Workspace::Workspace() : xbox(copyOfBase()), device(new XNandFlash())
{
    // A failed mount deletes its image, and the next run allocates another.
    // Keep freed images in the heap, so that this costs no page faults.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Freed memory at the top of the heap goes back to the system only beyond this threshold, 512
    // MiB.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

void Workspace::prepare(const std::uint8_t* data, std::size_t size, XNandFlashUPtr& xboxOut,
                        XNandFlashUPtr& deviceOut)
{
    // The block sets grow here and are emptied in restore, which relies on them to find what to
    // undo.
    applyEdits(data, size, *xbox, *device, editedBlocks, markedBlocks);
    xboxOut = xbox;
    deviceOut = device;
}

void Workspace::restore(XNandFlashUPtr& xboxIn, XNandFlashUPtr& deviceIn, const std::set<unsigned long>& changed)
{
    // A failed mount deletes its image; the next run then starts from fresh copies.
    xbox = xboxIn.get() != nullptr ? xboxIn : copyOfBase();
    device = deviceIn.get() != nullptr ? deviceIn : XNandFlashUPtr(new XNandFlash());
    // Edits and reported changes overlap freely; the set makes each block be copied back once.
    std::set<unsigned long> blocks = changed;
    blocks.insert(editedBlocks.begin(), editedBlocks.end());
    resetXbox(*xbox, blocks);
    for (const unsigned long block : markedBlocks)
        device->eraseBlock(static_cast<std::uint32_t>(block));
    editedBlocks.clear();
    markedBlocks.clear();
    // A block changed behind the reports would leak into later runs, and a
    // saved input would then not show the fault on its own: the run that
    // changed it fails here.
    if (std::memcmp(xbox->getPage(0, 0), baseImage().data(), baseImage().size()) != 0)
        __builtin_trap();
}

void Workspace::resetXbox(XNandFlash& image, const std::set<unsigned long>& blocks) const
{
    // Each block number must lie on the image: it is turned into an offset, block times block
    // size, without a check.
    for (const unsigned long block : blocks)
        std::memcpy(image.getBlock(static_cast<std::uint32_t>(block)),
                    baseImage().data() + block * image.getBlockSize(), image.getBlockSize());
}

std::vector<ReadCheck::Damage> checkedRead(const XNandFlash& image)
{
    std::vector<ReadCheck::Damage> damage = ReadCheck::ofDump(image);
    for (const ReadCheck::Damage& place : damage) {
        // Both numbers count from 0, so a block equal to the block count is already off the chip.
        const bool onChip = place.place.block < image.getBlockCount() && place.place.page < image.getPagesPerBlock();
        if ((!onChip && !place.noChain) || ReadCheck::describe(place).empty())
            __builtin_trap();
    }
    return damage;
}

void ChangedBlocks::blockRestored(unsigned long block, std::optional<unsigned long> reserve)
{
    // A restore can involve a second block, the reserve; both then have to be put back.
    blocks.insert(block);
    if (reserve)
        blocks.insert(*reserve);
}

void ChangedBlocks::blockRelocated(const XFlashFileSystem::DirectoryEntry&, unsigned long from, unsigned long to)
{
    // Both ends of a move count as changed, the block left as well as the one taken.
    blocks.insert(from);
    blocks.insert(to);
}

void ChangedBlocks::blockMarkedBad(unsigned long block) { blocks.insert(block); }

} // namespace Velarin::Fuzzing
