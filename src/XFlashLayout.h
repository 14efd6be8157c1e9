// The on-flash structures of the Xbox 360 flash file system, decoded from an
// image that the caller keeps: the scan of page 0 of every block (bad
// blocks, the root and the reserve area's remaps), the block table and the
// directory records of a root block, the walk along a file's chain, and the
// whole file system as a mount reads it, with the reason a mount would give
// when it cannot.
//
// Decoding only reads: it changes no image and throws nothing. What its
// findings mean (an invalid marker, no root) is for the caller to decide;
// the reasons and hints below say them in the user's words, as the mount
// throws them.
#pragma once

#include "NandFlash.h"
#include "XFlashFileSystem.h"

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

using Block = std::uint16_t;
using BlockTable = std::array<std::uint16_t, XNandFlash::blocks>;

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

struct BlockScan {
    std::set<Block> badBlocks;
    // Blocks whose page-0 marker is neither good (0xFF) nor bad (0x00).
    // Once one is met, roots and remaps are no longer looked for.
    std::vector<Block> invalidMarkers;
    // The good block of type 0x30 with the highest sequence number above 0,
    // the lowest-numbered one among equals; 0 when there is none.
    Block rootBlock = 0;
    std::uint32_t rootSequence = 0;
    // Home block to the highest-numbered good reserve block naming it,
    // whatever the home block's own marker.
    std::map<Block, Block> remaps;
};

// True for page 0 of a good block that can hold a file-system root: block
// type 0x30 and a sequence number above 0.
bool isRootCandidate(const std::uint8_t* page);

// With `parse` false, only the bad blocks and the invalid markers.
BlockScan scanBlocks(const XNandFlash& image, bool parse);
// The blocks whose page-0 marker reads bad (0x00), in the numbers the file
// system's interface uses.
std::set<unsigned long> markedBadBlocks(const XNandFlash& image);
BlockTable readBlockTable(const XNandFlash& image, Block rootBlock);
// The live records in on-flash order, up to the first record that ends the directory.
std::list<XFlashFileSystem::DirectoryEntry> readDirectory(const XNandFlash& image, Block rootBlock);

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
std::vector<unsigned long> distinctChain(const BlockTable& table, Block start);

// The blocks the chain that starts at `start` visits, in order: a chain that
// loops repeats its blocks until the walk ends.
std::vector<unsigned long> chain(const BlockTable& table, Block start);

// True when `block` could take the data of a block marked bad: free in the
// table, not bad, and of block type 0.
bool qualifiesAsReplacement(const XNandFlash& image, const BlockTable& table, const std::set<Block>& badBlocks,
                            Block block);
// The blocks that could still take the data of a block marked bad, in the
// order they are taken. None when block 0 qualifies: block 0 also stands
// for "none", so the search for a free block ends empty-handed.
std::vector<unsigned long> replacementBlocks(const XNandFlash& image, const BlockTable& table,
                                             const std::set<Block>& badBlocks);

// Why an image does not mount, in the words and with the hint of the mount.
struct MountFailure {
    enum class Kind {
        invalidMarkers, // a page-0 marker is neither good nor bad
        edcFailure,     // a page outside the bad blocks fails its EDC check
        noRoot,
    };

    Kind kind;
    std::string reason;
    std::string hint;
    // Page 0 of the first block with an invalid marker, or the page that
    // fails its EDC check.
    std::optional<XFlashFileSystem::PageAddress> page;
};

// The first page outside `badBlocks` that fails its EDC check, in block and
// page order, as XFlashFileSystem::findEdcFailure finds it; a caller that
// knows some pages passed before may skip them.
using EdcCheck = std::function<std::optional<XFlashFileSystem::PageAddress>(const XNandFlash& image,
                                                                            const std::set<unsigned long>& badBlocks)>;

// The file system of an image as a mount reads it, from the caller's bytes.
struct FileSystemView {
    // Without parsing, only the scan's bad blocks and invalid markers.
    BlockScan scan;
    std::set<unsigned long> badBlocks; // the scan's, in the interface's numbers
    // Why a mount would fail; the fields below are read only when it would
    // not, and only when parsing.
    std::optional<MountFailure> failure;
    BlockTable table{};
    std::list<XFlashFileSystem::DirectoryEntry> directory;
    std::vector<std::vector<unsigned long>> chains; // distinctChain of each entry, in directory order
};

// Reads the image as XFlashFileSystem(image, parse) mounts it, and fails
// where and as it fails: on invalid markers; when parsing, then on the first
// page that fails `firstEdcFailure`, then when no block holds a root.
FileSystemView readFileSystem(const XNandFlash& image, bool parse,
                              const EdcCheck& firstEdcFailure = XFlashFileSystem::findEdcFailure);
// The same, but where a mount would fail it throws the mount's Exception, as
// thrown at `file` and `line`.
FileSystemView readFileSystemOrThrow(const XNandFlash& image, bool parse, const char* file, int line);

} // namespace Velarin::XFlashLayout
