// The on-flash format of the Xbox 360 flash file system, which the file
// system builds on: the directory records, the block-table values and what
// they mean, the bad-block mark, and the decoding of an image that the
// caller keeps: the scan of page 0 of every block (bad blocks, the root and
// the reserve area's remaps), the block table and the directory records of
// a root block, the walk along a file's chain, the EDC check of every page,
// and the whole file system as a mount reads it, with the reason a mount
// would give when it cannot.
//
// Decoding only reads: it changes no image and throws nothing but where it
// says so. What its findings mean (an invalid marker, no root) is for the
// caller to decide; the reasons and hints below say them in the user's
// words, as the mount throws them. A block or page that is not there, or a
// check that passes, is an empty optional in its results.
#pragma once

#include "Hints.h"
#include "NandFlash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Velarin::XFlashLayout {

// A block number is the file system's interface's unsigned long throughout,
// so that sets and maps of blocks pass through it unconverted; only on flash
// does a block take 16 bits (onFlash).
using Block = unsigned long;
// A block's table entry is a 16-bit value, not a block number (see the values below).
using BlockTable = std::array<std::uint16_t, XNandFlash::blocks>;

// The 16 bits a block number takes on flash, as a block-table link, a
// record's start block or a spare's block id, and in a LostBlockError.
// Every block is below the block count, which 16 bits hold.
constexpr std::uint16_t onFlash(Block block) { return static_cast<std::uint16_t>(block); }

struct PageAddress {
    Block block;
    unsigned long page;
};

// One file of the root directory, as read from its 32-byte record.
struct DirectoryEntry {
    std::string name; // the name bytes, at most 22
    std::uint16_t startBlock;
    std::uint32_t size;
    std::uint32_t timestamp;
};

// Root block layout: the block table on pages 0, 2, 4 and 6, 256 big-endian
// entries a page; the directory on the odd pages, 16 records of 32 bytes:
// the name (22 bytes, NUL-padded), then the big-endian start block (16
// bits), size and timestamp (32 bits each).
constexpr unsigned tableEntriesPerPage = 256;
constexpr unsigned tableEntryBytes = 2;
constexpr unsigned recordsPerPage = 16;
constexpr unsigned recordBytes = 32;
constexpr unsigned nameBytes = 22;
constexpr unsigned startBlockOffset = 22;
constexpr unsigned sizeOffset = 24;
constexpr unsigned timestampOffset = 28;
// First name bytes that end the directory, and that mark a deleted record.
constexpr std::uint8_t endOfDirectory = 0x00;
constexpr std::uint8_t deletedRecord = 0x05;

// Block-table values. A value below the block count links a file's block to
// the next one.
constexpr std::uint16_t endOfChain = 0x1FFF;
constexpr std::uint16_t freeEntry = 0x1FFE;
constexpr std::uint16_t reservedEntryA = 0x1FFB;
constexpr std::uint16_t reservedEntryB = 0x1FFD;
// Whatever the rest of the value, this bit marks its block free.
constexpr std::uint16_t notInUseBit = 0x8000;

constexpr bool isFreeEntry(std::uint16_t entry) { return entry == freeEntry || (entry & notInUseBit) != 0; }
constexpr bool isReservedEntry(std::uint16_t entry) { return entry == reservedEntryA || entry == reservedEntryB; }

// A raw page as erasing leaves it: every byte 0xFF.
const std::uint8_t* erasedPage();
// Raw page `page` of the bad-block mark, the only content of a block marked
// bad: pages 0 and 1 hold erased data with an all-zero spare, so that their
// marker reads bad; every other page is erased.
constexpr std::uint32_t markedPages = 2;
const std::uint8_t* badBlockMarkPage(std::uint32_t page);

// Erased flash reads 0xFF throughout; a reader that drops a page may return
// it as 0xFF or 0x00 throughout. True when each of the `count` bytes at
// `bytes` is `value`.
bool holdsOnly(const std::uint8_t* bytes, std::size_t count, std::uint8_t value);
// The byte that the `count` bytes at `bytes` hold throughout when they are
// blank, 0xFF or 0x00; none when they hold anything else.
std::optional<std::uint8_t> blankAs(const std::uint8_t* bytes, std::size_t count);

struct BlockScan {
    std::set<Block> badBlocks;
    // Blocks whose page-0 marker is neither good (0xFF) nor bad (0x00).
    // Once one is met, roots and remaps are no longer looked for.
    std::vector<Block> invalidMarkers;
    // The good block of type 0x30 with the highest sequence number above 0,
    // the lowest-numbered one among equals, even block 0, which no mount
    // accepts; empty when there is none or it was not looked for.
    std::optional<Block> rootBlock;
    std::uint32_t rootSequence = 0;
    // Home block to the highest-numbered good reserve block naming it,
    // whatever the home block's own marker.
    std::map<Block, Block> remaps;
};

// With `parse` false, only the bad blocks and the invalid markers.
BlockScan scanBlocks(const XNandFlash& image, bool parse);
// The blocks whose page-0 marker reads bad (0x00).
std::set<Block> markedBadBlocks(const XNandFlash& image);
// True when some good block can hold a file-system root (block type 0x30
// with a sequence number above 0): a console dump, not a blank chip.
bool holdsRoot(const XNandFlash& image);

BlockTable readBlockTable(const XNandFlash& image, Block rootBlock);
// The live records in on-flash order, up to the first record that ends the directory.
std::list<DirectoryEntry> readDirectory(const XNandFlash& image, Block rootBlock);

// Calls visit(block, predecessor) for each block of the chain that starts at
// `start` until visit returns true. The walk ends at the end-of-chain value,
// at any link that names no block, and after as many steps as there are
// blocks, which only a looping chain reaches.
template <typename Visit>
void walkChain(const BlockTable& table, Block start, Visit visit)
{
    std::optional<Block> predecessor;
    Block current = start;
    for (std::size_t steps = 0; current < table.size() && steps < table.size(); ++steps) {
        if (visit(current, predecessor))
            return;
        predecessor = current;
        current = table[current];
    }
}

// The blocks of the chain that starts at `start`, in order, up to the first
// block it visits again: a chain that loops holds each of its blocks once.
std::vector<Block> distinctChain(const BlockTable& table, Block start);

// The blocks the chain that starts at `start` visits, in order: a chain that
// loops repeats its blocks until the walk ends.
std::vector<Block> chain(const BlockTable& table, Block start);

// One file of the root directory as a mount reads it: its record and the
// distinct chain of its start block (distinctChain).
struct FileRecord {
    DirectoryEntry entry;
    std::vector<Block> chain;
};

// The records of `files`, in their order.
std::list<DirectoryEntry> directoryOf(const std::vector<FileRecord>& files);

// True when `block` could take the data of a block marked bad: free in the
// table, not bad, and of block type 0.
bool qualifiesAsReplacement(const XNandFlash& image, const BlockTable& table, const std::set<Block>& badBlocks,
                            Block block);
// The blocks that could still take the data of a block marked bad, in the
// order they are taken. None when block 0 qualifies: block 0 also stands
// for "none" in the file system's search for a free block, which so ends
// empty-handed.
std::vector<Block> replacementBlocks(const XNandFlash& image, const BlockTable& table,
                                     const std::set<Block>& badBlocks);

// Tells the EDC scan that a page passed its check before and need not be
// checked again.
using PassedBefore = std::function<bool(Block block, std::uint32_t page)>;

// The first `most` pages of blocks outside `badBlocks` whose stored EDC
// differs from their contents, in block and page order, passing over the
// pages that `passedBefore`, when given, names.
std::vector<PageAddress> findEdcFailures(const XNandFlash& image, const std::set<Block>& badBlocks, std::size_t most,
                                         const PassedBefore& passedBefore = {});
// The first such page.
std::optional<PageAddress> findEdcFailure(const XNandFlash& image, const std::set<Block>& badBlocks,
                                          const PassedBefore& passedBefore = {});

// Why an image does not mount, in the words and with the hint of the mount.
struct MountFailure {
    enum class Kind {
        invalidMarkers, // a page-0 marker is neither good nor bad
        edcFailure,     // a page outside the bad blocks fails its EDC check
        noRoot,
    };

    Kind kind;
    std::string reason;
    Hint hint;
    // Page 0 of the first block with an invalid marker, or the page that
    // fails its EDC check.
    std::optional<PageAddress> page;
};

// The first page outside `badBlocks` that fails its EDC check, as
// findEdcFailure finds it; a caller that knows some pages passed before
// may pass them over.
using EdcCheck =
    std::function<std::optional<PageAddress>(const XNandFlash& image, const std::set<Block>& badBlocks)>;

// Finds no failing page: for a caller that checks the pages itself, or
// leaves them to a mount.
std::optional<PageAddress> noEdcCheck(const XNandFlash& image, const std::set<Block>& badBlocks);

// The file system of an image as a mount reads it, from the caller's bytes.
struct FileSystemView {
    // Without parsing, only the scan's bad blocks and invalid markers.
    BlockScan scan;
    // Why a mount would fail; the fields below are read only when it would
    // not, and only when parsing.
    std::optional<MountFailure> failure;
    BlockTable table{};
    std::vector<FileRecord> files; // in directory order
};

// Reads the image as XFlashFileSystem(image, parse) mounts it, and fails
// where and as it fails: on invalid markers; when parsing, then on the first
// page that fails its EDC check, then when no block holds a root.
FileSystemView readFileSystem(const XNandFlash& image, bool parse);
// The same, with the first failing page found by `firstEdcFailure`.
FileSystemView readFileSystem(const XNandFlash& image, bool parse, const EdcCheck& firstEdcFailure);
// The same as readFileSystem(image, parse), but where a mount would fail it
// throws the mount's Exception, as thrown at `file` and `line`.
FileSystemView readFileSystemOrThrow(const XNandFlash& image, bool parse, const char* file, int line);
// The same, with the first failing page found by `firstEdcFailure`.
FileSystemView readFileSystemOrThrow(const XNandFlash& image, bool parse, const EdcCheck& firstEdcFailure,
                                     const char* file, int line);

} // namespace Velarin::XFlashLayout
