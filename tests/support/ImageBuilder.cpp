/*
 * Collects the description of a NAND image through chained calls and turns it into bytes only when
 * an image is asked for. The setters fill the block table, the record list and the sets and maps
 * of blocks, and build() writes these onto a fresh image in a fixed order, so that a later write
 * to a block replaces an earlier one. Data pages and root pages both get their EDC from reseal()
 * as the last step before they are written. The free functions at the end mark blocks bad and copy
 * bytes out of an image for comparison.
 */
#include "support/ImageBuilder.h"

#include "ByteOrder.h"
#include "PageSpare.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <cstring>

namespace Velarin::Testing {

namespace {

constexpr std::uint16_t freeEntry = XFlashLayout::freeEntry;
constexpr std::uint16_t endOfChain = XFlashLayout::endOfChain;
constexpr std::uint16_t reservedEntry = XFlashLayout::reservedEntryA;

// Writes the data of `contentBlock` at `block`, its pages naming `blockId`.
void writeDataBlock(XNandFlash& image, std::uint16_t block, std::uint16_t contentBlock, std::uint16_t blockId)
{
    for (std::uint32_t p = 0; p < 32; ++p)
        image.writePage(block, p, ImageBuilder::dataPage(contentBlock, p, blockId).data());
}

} // namespace

ImageBuilder::ImageBuilder() : rootBlock(defaultRootBlock), rootSequence(defaultSequence)
{
    table.fill(freeEntry);
    table[rootBlock] = reservedEntry;
}

ImageBuilder& ImageBuilder::root(std::uint16_t block, std::uint32_t sequence)
{
    // The old root's entry is freed only while it still holds the reserved value, so another value
    // set by tableEntry() or file() survives the move. Moving the root from block 1 to block 5
    // leaves entry 1 at 0x1FFE and entry 5 at 0x1FFB. The new entry is overwritten in any case, so
    // a special value for it has to be set after this call.
    if (table[rootBlock] == reservedEntry)
        table[rootBlock] = freeEntry;
    rootBlock = block;
    rootSequence = sequence;
    table[rootBlock] = reservedEntry;
    return *this;
}

ImageBuilder& ImageBuilder::rootCopy(std::uint16_t block, std::uint32_t sequence)
{
    // A second call for the same block replaces its sequence number. The block's table entry is
    // left alone, so the table calls the copy's block free unless tableEntry() says otherwise.
    rootCopies[block] = sequence;
    return *this;
}

ImageBuilder& ImageBuilder::file(const std::string& name, const std::vector<std::uint16_t>& chain,
                                 std::uint32_t size, std::uint32_t timestamp)
{
    // The chain must hold at least one block, as front() of an empty vector is undefined.
    records.push_back(Record{name, chain.front(), size, timestamp, false});
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // A chain of 5, 9, 6 sets entry 5 to 9, entry 9 to 6 and entry 6 to the end mark. Block
        // numbers must stay below 1024, the size of the table, because the index is not checked.
        table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : endOfChain;
        dataBlocks.insert(chain[i]);
    }
    return *this;
}

ImageBuilder& ImageBuilder::deletedRecord(const std::string& name)
{
    // The start block goes into the record alone: no table entry is linked and no data block is
    // written for it.
    records.push_back(Record{name, 0x0123, 0, 0, true});
    return *this;
}

ImageBuilder& ImageBuilder::usedFreeBlock(std::uint16_t block)
{
    table[block] = freeEntry;
    usedFree.insert(block);
    return *this;
}

ImageBuilder& ImageBuilder::usedFreeBlocks(std::uint16_t first, std::uint16_t last)
{
    // The 32-bit counter can step past any 16-bit `last`, where a 16-bit one would wrap round at
    // 0xFFFF. Both ends belong to the range, and a `first` above `last` adds nothing.
    for (std::uint32_t block = first; block <= last; ++block)
        usedFreeBlock(static_cast<std::uint16_t>(block));
    return *this;
}

ImageBuilder& ImageBuilder::tableEntry(std::uint16_t block, std::uint16_t value)
{
    // The value is stored unchecked and no pages are written for it. For one entry the latest call
    // wins, whichever setter made it.
    table[block] = value;
    return *this;
}

ImageBuilder& ImageBuilder::badBlock(std::uint16_t block)
{
    bad.insert(block);
    return *this;
}

ImageBuilder& ImageBuilder::remap(std::uint16_t home, std::uint16_t reserve)
{
    // Marking the home block bad makes build() skip its own data there and write it to the reserve
    // block instead. The table is not touched, so chains go on naming the home block.
    bad.insert(home);
    remaps[home] = reserve;
    return *this;
}

ImageBuilder& ImageBuilder::staleRemap(std::uint16_t home, std::uint16_t reserve)
{
    // The key is the reserve block, the other way round from `remaps`: several reserve blocks may
    // name the same home block, but each names just one.
    staleRemaps[reserve] = home;
    return *this;
}

Page ImageBuilder::dataPage(std::uint16_t contentBlock, std::uint32_t page, std::uint16_t blockId)
{
    Page bytes;
    // Block 2, page 1, byte 3 gives 262 + 17 + 21 + 0 = 300, stored as 0x2C. Because i * 7 repeats
    // modulo 256 after 256 bytes, the last term is what makes the two halves of the page differ.
    for (unsigned i = 0; i < 512; ++i)
        bytes[i] = static_cast<std::uint8_t>(contentBlock * 131 + page * 17 + i * 7 + (i >> 8));
    std::uint8_t* spare = bytes.data() + 512;
    std::fill(spare, spare + 16, 0);
    PageSpare::setBlockId(bytes.data(), blockId);
    // Each block takes 32 consecutive numbers, one per page, so no two pages of different content
    // blocks share one: block 2, page 1 adds 65.
    PageSpare::setSequence(bytes.data(), 0x00C0FFEEu + contentBlock * 32u + page);
    PageSpare::setBadBlockMarker(bytes.data(), 0xFF);
    for (unsigned i = 7; i < 12; ++i)
        spare[i] = static_cast<std::uint8_t>(0xA0 + i + page);
    PageSpare::setBlockType(bytes.data(), 0);
    reseal(bytes.data());
    return bytes;
}

void ImageBuilder::reseal(std::uint8_t* page)
{
    PageSpare::setEdc(page, PageSpare::computeEdc(page));
}

void ImageBuilder::writeRoot(XNandFlash& image, std::uint16_t block, std::uint32_t sequence) const
{
    std::vector<const Record*> listed;
    for (const Record& record : records)
        listed.push_back(&record);
    // Pages 0, 2, 4 and 6 hold 256 table entries each, 1024 in all; page 4 starts at entry 512.
    // The later even pages keep zero data but still get a spare and an EDC.
    for (std::uint32_t p = 0; p < 32; ++p) {
        Page page{};
        if (p % 2 == 0 && p < 8) {
            for (unsigned k = 0; k < 256; ++k)
                ByteOrder::writeBig16(page.data() + 2 * k, table[p / 2 * 256 + k]);
        } else if (p % 2 == 1) {
            for (unsigned r = 0; r < 16; ++r) {
                // Each odd page holds 16 records of 32 bytes. Record 20 lands on page 3, slot 4,
                // at byte 128. The 16 odd pages have room for 256 records, and any beyond that are
                // not written.
                const std::size_t index = (p / 2) * 16 + r;
                if (index >= listed.size())
                    break;
                const Record& record = *listed[index];
                std::uint8_t* at = page.data() + 32 * r;
                // A name longer than 22 bytes is cut, and a shorter one is followed by the zeros
                // of the cleared page. The deleted mark replaces the first character afterwards,
                // so "gone" keeps only "one".
                std::memcpy(at, record.name.data(), std::min<std::size_t>(record.name.size(), 22));
                if (record.deleted)
                    at[0] = 0x05;
                ByteOrder::writeBig16(at + 22, record.startBlock);
                ByteOrder::writeBig32(at + 24, record.size);
                ByteOrder::writeBig32(at + 28, record.timestamp);
            }
        }
        PageSpare::setBlockId(page.data(), block);
        PageSpare::setSequence(page.data(), sequence);
        PageSpare::setBadBlockMarker(page.data(), 0xFF);
        PageSpare::setBlockType(page.data(), 0x30);
        reseal(page.data());
        image.writePage(block, p, page.data());
    }
}

XNandFlashUPtr ImageBuilder::build() const
{
    XNandFlashUPtr image(new XNandFlash());
    for (std::uint16_t block : usedFree)
        writeDataBlock(*image, block, block, block);
    for (std::uint16_t block : dataBlocks)
        if (bad.count(block) == 0)
            writeDataBlock(*image, block, block, block);
    // A stale block 1000 naming home 40 holds the pattern of block 1000, while a real remap of 40
    // would hold the pattern of block 40. That difference shows a test which block was read.
    for (const auto& [reserve, home] : staleRemaps)
        writeDataBlock(*image, reserve, reserve, home);
    // The console keeps a remapped block's data, home block id included, in its reserve block.
    for (const auto& [home, reserve] : remaps)
        writeDataBlock(*image, reserve, home, home);
    for (const auto& [block, sequence] : rootCopies)
        writeRoot(*image, block, sequence);
    // The root comes after its copies, so it wins when both name one block. The bad marks come
    // last and cover whatever was written to their blocks before, a root or a remap's data
    // included.
    writeRoot(*image, rootBlock, rootSequence);
    for (std::uint16_t block : bad)
        markBad(*image, block);
    return image;
}

std::vector<std::uint8_t> ImageBuilder::bytes() const
{
    return imageBytes(*build());
}

void ImageBuilder::save(const std::string& path) const
{
    build()->save(path);
}

XNandFlashUPtr ImageBuilder::blankDump(const std::set<std::uint16_t>& badBlocks)
{
    XNandFlashUPtr image(new XNandFlash());
    for (std::uint16_t block : badBlocks)
        markBad(*image, block);
    return image;
}

void ImageBuilder::saveBlankDump(const std::string& path, const std::set<std::uint16_t>& badBlocks)
{
    blankDump(badBlocks)->save(path);
}

Page badBlockMarkPage(std::uint32_t page)
{
    Page bytes;
    bytes.fill(0xFF);
    if (page < 2)
        std::fill(bytes.begin() + 512, bytes.end(), 0);
    return bytes;
}

void markBad(XNandFlash& image, std::uint16_t block)
{
    for (std::uint32_t page = 0; page < 32; ++page)
        image.writePage(block, page, badBlockMarkPage(page).data());
}

std::vector<std::uint8_t> imageBytes(const NandFlash& image)
{
    // One copy takes in the whole image because its pages lie one after another in memory,
    // starting at the first.
    const std::uint8_t* first = image.getPage(0, 0);
    return std::vector<std::uint8_t>(first, first + image.getImageSize());
}

std::vector<std::uint8_t> blockBytes(const NandFlash& image, std::uint32_t block)
{
    const std::uint8_t* first = image.getPage(block, 0);
    return std::vector<std::uint8_t>(first, first + image.getBlockSize());
}

Page pageBytes(const NandFlash& image, std::uint32_t block, std::uint32_t page)
{
    Page bytes;
    image.readPage(block, page, bytes.data());
    return bytes;
}

} // namespace Velarin::Testing
