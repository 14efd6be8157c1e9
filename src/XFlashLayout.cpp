#include "XFlashLayout.h"

#include "ByteOrder.h"
#include "PageSpare.h"
#include "Text.h"

#include <algorithm>
#include <bitset>

namespace Velarin::XFlashLayout {

namespace {

std::string blockText(unsigned long block)
{
    return "block " + std::to_string(block);
}

// Names the first few blocks and counts the rest: "0, 1, 2, 3, 4 and 1,019 more".
std::string someBlocks(const std::vector<Block>& blocks)
{
    constexpr std::size_t named = 5;
    std::string text;
    for (std::size_t i = 0; i < blocks.size() && i < named; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(blocks[i]);
    if (blocks.size() > named)
        text += " and " + Text::grouped(blocks.size() - named) + " more";
    return text;
}

} // namespace

bool isRootCandidate(const std::uint8_t* page)
{
    return PageSpare::getBadBlockMarker(page) == PageSpare::goodBlockMarker &&
           PageSpare::getBlockType(page) == PageSpare::rootBlockType && PageSpare::getSequence(page) > 0;
}

BlockScan scanBlocks(const XNandFlash& image, bool parse)
{
    BlockScan scan;
    const std::uint32_t reserveStart = image.getBlockCount() - image.getReserveBlockCount();
    for (Block block = 0; block < image.getBlockCount(); ++block) {
        const std::uint8_t* page = image.getPage(block, 0);
        const std::uint8_t marker = PageSpare::getBadBlockMarker(page);
        if (marker == PageSpare::badBlockMarker) {
            scan.badBlocks.insert(block);
            continue;
        }
        // Counted on to the end, so that a reason can tell a damaged block
        // from a file that is no dump of this kind at all.
        if (marker != PageSpare::goodBlockMarker)
            scan.invalidMarkers.push_back(block);
        if (!parse || !scan.invalidMarkers.empty())
            continue;
        const std::uint32_t sequence = PageSpare::getSequence(page);
        if (isRootCandidate(page) && sequence > scan.rootSequence) {
            scan.rootBlock = block;
            scan.rootSequence = sequence;
        }
        const Block home = PageSpare::getBlockId(page);
        if (block >= reserveStart && home < reserveStart)
            scan.remaps[home] = block;
    }
    return scan;
}

std::set<unsigned long> markedBadBlocks(const XNandFlash& image)
{
    const std::set<Block> bad = scanBlocks(image, false).badBlocks;
    return std::set<unsigned long>(bad.begin(), bad.end());
}

BlockTable readBlockTable(const XNandFlash& image, Block rootBlock)
{
    BlockTable table;
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const std::uint8_t* data = image.getPage(rootBlock, i / tableEntriesPerPage * 2);
        table[i] = ByteOrder::readBig16(data + tableEntryBytes * (i % tableEntriesPerPage));
    }
    return table;
}

std::list<XFlashFileSystem::DirectoryEntry> readDirectory(const XNandFlash& image, Block rootBlock)
{
    std::list<XFlashFileSystem::DirectoryEntry> directory;
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); page += 2) {
        const std::uint8_t* data = image.getPage(rootBlock, page);
        for (unsigned r = 0; r < recordsPerPage; ++r) {
            const std::uint8_t* record = data + recordBytes * r;
            if (record[0] == deletedRecord)
                continue;
            if (record[0] == endOfDirectory)
                return directory;
            const std::uint8_t* nameEnd = std::find(record, record + nameBytes, 0);
            directory.push_back({std::string(record, nameEnd), ByteOrder::readBig16(record + startBlockOffset),
                                 ByteOrder::readBig32(record + sizeOffset),
                                 ByteOrder::readBig32(record + timestampOffset)});
        }
    }
    return directory;
}

std::vector<unsigned long> distinctChain(const BlockTable& table, Block start)
{
    std::vector<unsigned long> chain;
    std::bitset<XNandFlash::blocks> seen;
    walkChain(table, start, [&](Block block, std::optional<Block>) {
        if (seen.test(block))
            return true;
        seen.set(block);
        chain.push_back(block);
        return false;
    });
    return chain;
}

std::string invalidMarkersReason(const XNandFlash& image, const std::vector<Block>& blocks)
{
    const std::uint8_t marker = PageSpare::getBadBlockMarker(image.getPage(blocks.front(), 0));
    std::string reason = blockText(blocks.front()) + " has the bad-block marker " + Text::hex(marker, 2) +
                         " (a good block has 0xFF, a bad one 0x00)";
    if (blocks.size() > 1)
        reason += "; " + Text::grouped(blocks.size()) + " blocks have such markers: " + someBlocks(blocks);
    return reason;
}

std::string edcFailureReason(unsigned long block, unsigned long page)
{
    return "page " + std::to_string(page) + " of " + blockText(block) + " fails its EDC check";
}

std::string noRootReason()
{
    return "no block holds a file-system root (block type 0x30 with a sequence number above 0)";
}

} // namespace Velarin::XFlashLayout
