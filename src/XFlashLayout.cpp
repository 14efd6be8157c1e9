#include "XFlashLayout.h"

#include "ByteOrder.h"
#include "Exception.h"
#include "PageSpare.h"
#include "Text.h"
#include "Wording.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <utility>

namespace Velarin::XFlashLayout {

namespace {

// True for page 0 of a good block that can hold a file-system root.
bool isRootCandidate(const std::uint8_t* page)
{
    // Block 0 is not excluded here; readFileSystem turns it down later.
    return PageSpare::getBadBlockMarker(page) == PageSpare::goodBlockMarker &&
           PageSpare::getBlockType(page) == PageSpare::rootBlockType && PageSpare::getSequence(page) > 0;
}

// --- Texts ------------------------------------------------------------------

// How many blocks with invalid markers a reason names before "and N more".
constexpr std::size_t namedBlocks = 5;

std::string invalidMarkersReason(std::uint8_t firstMarker, const std::vector<Block>& blocks)
{
    // The marker value shown is that of the first block alone, while the count added below
    // includes that block. With seven such blocks, five are named and two are left to the "more"
    // part.
    std::string reason = Text::block(blocks.front()) + " has the bad-block marker " + Text::hex(firstMarker, 2) +
                         " (a good block has 0xFF, a bad one 0x00)";
    if (blocks.size() > 1)
        reason += "; " + Text::grouped(blocks.size()) + " blocks have such markers: " +
                  Text::someOf(blocks, namedBlocks, [](Block block) { return std::to_string(block); });
    return reason;
}

std::string edcFailureReason(Block block, unsigned long page)
{
    return Text::page(block, page) + " fails its EDC check";
}

const char* const noRootReason =
    "no block holds a file-system root (block type 0x30 with a sequence number above 0)";

const char* const wrongKindOfDumpHint =
    "So many invalid markers mean that this is no 16 MB small-block dump with spare areas: check the file.";
const char* const noRootHint = "Make sure this is the console's dump: if the two dumps are swapped, swap them; if it "
                               "is blank, read the console's NAND again.";

// More blocks with invalid markers than a damaged read shows: the wrong kind of file.
constexpr std::size_t wrongKindOfDumpMarkers = 32;

// --- Failures ---------------------------------------------------------------

MountFailure invalidMarkersFailure(const XNandFlash& image, const std::vector<Block>& blocks)
{
    const std::uint8_t marker = PageSpare::getBadBlockMarker(image.getPage(blocks.front(), 0));
    return {MountFailure::Kind::invalidMarkers, invalidMarkersReason(marker, blocks),
            blocks.size() > wrongKindOfDumpMarkers ? wrongKindOfDumpHint : Wording::readAgainAndMerge(),
            PageAddress{blocks.front(), 0}};
}

MountFailure edcFailure(const PageAddress& page)
{
    return {MountFailure::Kind::edcFailure, edcFailureReason(page.block, page.page), Wording::readAgainAndMerge(),
            page};
}

MountFailure noRootFailure()
{
    return {MountFailure::Kind::noRoot, noRootReason, noRootHint, std::nullopt};
}

using RawPage = std::array<std::uint8_t, XNandFlash::rawPageBytes>;

} // namespace

const std::uint8_t* erasedPage()
{
    static const RawPage erased = [] {
        RawPage bytes;
        bytes.fill(0xFF);
        return bytes;
    }();
    return erased.data();
}

const std::uint8_t* badBlockMarkPage(std::uint32_t page)
{
    static const RawPage marked = [] {
        RawPage bytes;
        std::copy(erasedPage(), erasedPage() + bytes.size(), bytes.begin());
        std::fill(bytes.begin() + PageSpare::pageDataSize, bytes.end(), 0x00);
        return bytes;
    }();
    return page < markedPages ? marked.data() : erasedPage();
}

bool holdsOnly(const std::uint8_t* bytes, std::size_t count, std::uint8_t value)
{
    // Each byte equals the next and the first is `value`: one memcmp, which
    // runs many bytes a step, where a byte loop would cost most of a scan
    // of a whole dump.
    return count == 0 || (bytes[0] == value && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

std::optional<std::uint8_t> blankAs(const std::uint8_t* bytes, std::size_t count)
{
    for (const std::uint8_t blank : {std::uint8_t{0xFF}, std::uint8_t{0x00}})
        if (holdsOnly(bytes, count, blank))
            return blank;
    return std::nullopt;
}

BlockScan scanBlocks(const XNandFlash& image, bool parse)
{
    BlockScan scan;
    // The reserve area is the tail of the image: with 1024 blocks, 32 of them in reserve, it would
    // start at block 992.
    const std::uint32_t reserveStart = image.getBlockCount() - image.getReserveBlockCount();
    for (Block block = 0; block < image.getBlockCount(); ++block) {
        const std::uint8_t* page = image.getPage(block, 0);
        const std::uint8_t marker = PageSpare::getBadBlockMarker(page);
        if (marker == PageSpare::badBlockMarker) {
            scan.badBlocks.insert(block);
            // A bad block's other spare fields are not looked at, so it can become neither the
            // root nor the source of a remap.
            continue;
        }
        // Counted on to the end, so that a reason can tell a damaged block
        // from a file that is no dump of this kind at all.
        if (marker != PageSpare::goodBlockMarker)
            scan.invalidMarkers.push_back(block);
        if (!parse || !scan.invalidMarkers.empty())
            continue;
        const std::uint32_t sequence = PageSpare::getSequence(page);
        // The strict comparison keeps the earlier block on a tie: if blocks 3 and 7 both have
        // sequence 5, block 3 stays the root, and a later block 9 with sequence 6 replaces it.
        if (isRootCandidate(page) && sequence > scan.rootSequence) {
            scan.rootBlock = block;
            scan.rootSequence = sequence;
        }
        const Block home = PageSpare::getBlockId(page);
        // A reserve block whose id lies in the reserve area itself is no remap. Blocks are met in
        // ascending order and the assignment overwrites, so if 1000 and 1001 both name home block
        // 5, the result is 1001.
        if (block >= reserveStart && home < reserveStart)
            scan.remaps[home] = block;
    }
    return scan;
}

std::set<Block> markedBadBlocks(const XNandFlash& image)
{
    // Blocks with invalid markers are dropped without notice here; a caller that cares about them
    // needs scanBlocks.
    return scanBlocks(image, false).badBlocks;
}

bool holdsRoot(const XNandFlash& image)
{
    // A looser test than a mount: a candidate in block 0 is enough, and invalid markers elsewhere
    // do not matter.
    for (Block block = 0; block < image.getBlockCount(); ++block)
        if (isRootCandidate(image.getPage(block, 0)))
            return true;
    return false;
}

BlockTable readBlockTable(const XNandFlash& image, Block rootBlock)
{
    BlockTable table;
    for (Block block = 0; block < table.size(); ++block) {
        // The division picks the page, and doubling it skips the directory's odd pages. Block 693
        // gives 693 / 256 = 2, so page 4, and the remainder 181 puts its entry at byte 362.
        // XFlashFileSystem::writeBlockTable must keep to the same layout.
        const std::uint8_t* data = image.getPage(rootBlock, block / tableEntriesPerPage * 2);
        table[block] = ByteOrder::readBig16(data + tableEntryBytes * (block % tableEntriesPerPage));
    }
    return table;
}

std::list<DirectoryEntry> readDirectory(const XNandFlash& image, Block rootBlock)
{
    std::list<DirectoryEntry> directory;
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); page += 2) {
        const std::uint8_t* data = image.getPage(rootBlock, page);
        for (unsigned r = 0; r < recordsPerPage; ++r) {
            const std::uint8_t* record = data + recordBytes * r;
            // A deleted record is passed over and reading goes on, whereas the end marker below
            // finishes the whole directory, not just this page.
            if (record[0] == deletedRecord)
                continue;
            if (record[0] == endOfDirectory)
                return directory;
            // The search is bounded by the field, so a name that fills all 22 bytes has no NUL and
            // is taken whole.
            const std::uint8_t* nameEnd = std::find(record, record + nameBytes, 0);
            directory.push_back({std::string(record, nameEnd), ByteOrder::readBig16(record + startBlockOffset),
                                 ByteOrder::readBig32(record + sizeOffset),
                                 ByteOrder::readBig32(record + timestampOffset)});
        }
    }
    return directory;
}

std::vector<Block> distinctChain(const BlockTable& table, Block start)
{
    std::vector<Block> chain;
    std::bitset<XNandFlash::blocks> seen;
    walkChain(table, start, [&](Block block, std::optional<Block>) {
        // Meeting a block twice means the chain loops. For 5, 9, 5 the walk stops at the second 5
        // and the result is 5, 9.
        if (seen.test(block))
            return true;
        seen.set(block);
        chain.push_back(block);
        return false;
    });
    return chain;
}

std::vector<Block> chain(const BlockTable& table, Block start)
{
    std::vector<Block> blocks;
    // The visitor does not ask to stop, so a looping chain runs into walkChain's step limit and
    // yields as many numbers as the table has entries.
    walkChain(table, start, [&](Block block, std::optional<Block>) {
        blocks.push_back(block);
        return false;
    });
    return blocks;
}

std::list<DirectoryEntry> directoryOf(const std::vector<FileRecord>& files)
{
    std::list<DirectoryEntry> directory;
    for (const FileRecord& file : files)
        directory.push_back(file.entry);
    return directory;
}

bool qualifiesAsReplacement(const XNandFlash& image, const BlockTable& table, const std::set<Block>& badBlocks,
                            Block block)
{
    // The table is indexed unchecked, so the block must be below the block count. Being free in
    // the table is not enough: a block of another type may hold data that the table does not list.
    return isFreeEntry(table[block]) && badBlocks.count(block) == 0 &&
           PageSpare::getBlockType(image.getPage(block, 0)) == 0;
}

std::vector<Block> replacementBlocks(const XNandFlash& image, const BlockTable& table,
                                     const std::set<Block>& badBlocks)
{
    std::vector<Block> blocks;
    if (qualifiesAsReplacement(image, table, badBlocks, 0))
        return blocks;
    for (Block block = 1; block < table.size(); ++block)
        if (qualifiesAsReplacement(image, table, badBlocks, block))
            blocks.push_back(block);
    return blocks;
}

std::vector<PageAddress> findEdcFailures(const XNandFlash& image, const std::set<Block>& badBlocks, std::size_t most,
                                         const PassedBefore& passedBefore)
{
    // The pages of a block lie one after another; this loop runs over
    // every byte of the image and is kept free of calls per page but the
    // caller's.
    std::vector<PageAddress> failures;
    const std::uint32_t pages = image.getPagesPerBlock();
    const std::size_t pageSize = image.getPageSize();
    // The set is sorted, so one iterator moving along with the block loop replaces a lookup per
    // block. With bad blocks 3 and 8 it waits at 3, steps on when the loop gets there, then waits
    // at 8.
    auto bad = badBlocks.cbegin();
    for (Block block = 0; block < image.getBlockCount() && failures.size() < most; ++block) {
        if (bad != badBlocks.cend() && *bad == block) {
            ++bad;
            continue;
        }
        const std::uint8_t* first = image.getPage(block, 0);
        for (std::uint32_t page = 0; page < pages && failures.size() < most; ++page) {
            // The first test covers the default argument: calling an empty std::function would
            // throw.
            if (passedBefore && passedBefore(block, page))
                continue;
            if (!PageSpare::hasValidEdc(first + page * pageSize))
                failures.push_back(PageAddress{block, page});
        }
    }
    return failures;
}

std::optional<PageAddress> findEdcFailure(const XNandFlash& image, const std::set<Block>& badBlocks,
                                          const PassedBefore& passedBefore)
{
    // A limit of one makes the scan stop at the first failing page instead of reading on through
    // the image.
    const std::vector<PageAddress> failures = findEdcFailures(image, badBlocks, 1, passedBefore);
    return failures.empty() ? std::nullopt : std::optional<PageAddress>(failures.front());
}

std::optional<PageAddress> noEdcCheck(const XNandFlash&, const std::set<Block>&)
{
    return std::nullopt;
}

namespace {

// `view`, or the mount's Exception where a mount would fail, as thrown at `file` and `line`.
FileSystemView mounted(FileSystemView view, const char* file, int line)
{
    // The file and line come from the caller, so the exception points at the mount that failed
    // rather than at this helper.
    if (view.failure)
        throw Exception(file, line, view.failure->reason, view.failure->hint);
    return view;
}

} // namespace

FileSystemView readFileSystem(const XNandFlash& image, bool parse)
{
    // The lambda is needed because findEdcFailure has a third parameter, and its default argument
    // is lost when a function is stored in a std::function.
    return readFileSystem(image, parse, [](const XNandFlash& flash, const std::set<Block>& badBlocks) {
        return findEdcFailure(flash, badBlocks);
    });
}

FileSystemView readFileSystem(const XNandFlash& image, bool parse, const EdcCheck& firstEdcFailure)
{
    FileSystemView view;
    view.scan = scanBlocks(image, parse);
    if (!view.scan.invalidMarkers.empty()) {
        view.failure = invalidMarkersFailure(image, view.scan.invalidMarkers);
        return view;
    }
    if (!parse)
        return view;
    if (const auto page = firstEdcFailure(image, view.scan.badBlocks)) {
        view.failure = edcFailure(*page);
        return view;
    }
    // Block 0 holds no root a mount accepts, even when it wins the scan.
    const std::optional<Block> root = view.scan.rootBlock;
    if (!root || *root == 0) {
        view.failure = noRootFailure();
        return view;
    }
    view.table = readBlockTable(image, *root);
    for (DirectoryEntry& entry : readDirectory(image, *root)) {
        std::vector<Block> blocks = distinctChain(view.table, entry.startBlock);
        view.files.push_back({std::move(entry), std::move(blocks)});
    }
    return view;
}

FileSystemView readFileSystemOrThrow(const XNandFlash& image, bool parse, const char* file, int line)
{
    return mounted(readFileSystem(image, parse), file, line);
}

FileSystemView readFileSystemOrThrow(const XNandFlash& image, bool parse, const EdcCheck& firstEdcFailure,
                                     const char* file, int line)
{
    return mounted(readFileSystem(image, parse, firstEdcFailure), file, line);
}

} // namespace Velarin::XFlashLayout
