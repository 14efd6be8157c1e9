// The on-flash structures of the Xbox 360 flash file system, decoded from an
// image that the caller keeps: the scan of page 0 of every block (bad
// blocks, the root and the reserve area's remaps), the block table and the
// directory records of a root block, and the walk along a file's chain.
//
// Decoding only reads: it changes no image, checks no EDC and throws
// nothing. What its findings mean (an invalid marker, no root) is for the
// caller to decide; the reasons below say them in the user's words.
#pragma once

#include "NandFlash.h"
#include "XFlashFileSystem.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

// Reasons for what a scan or a look at the pages found, as a mount reports them.
std::string invalidMarkersReason(const XNandFlash& image, const std::vector<Block>& blocks);
std::string edcFailureReason(unsigned long block, unsigned long page);
std::string noRootReason();

} // namespace Velarin::XFlashLayout
