// Composes consistent Xbox 360 NAND dumps in memory for tests, benchmarks
// and fuzz seeds: a root block (block table on the even pages, directory
// records on the odd pages), files as chains of data blocks whose pages
// carry their block id and a valid EDC, free blocks of both kinds (erased,
// and used before with block type 0), raw table entries, console bad blocks
// with and without a remap into the reserve area, and blank device dumps
// with chosen bad blocks.
//
// Everything not described stays erased, and every table entry not set is
// free (0x1FFE); the root's own entry is reserved (0x1FFB) unless set.
#pragma once

#include "NandFlash.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Velarin::Testing {

using Page = std::array<std::uint8_t, 528>;

class ImageBuilder {
public:
    static constexpr std::uint16_t defaultRootBlock = 1;
    static constexpr std::uint32_t defaultSequence = 7;

    ImageBuilder();

    ImageBuilder& root(std::uint16_t block, std::uint32_t sequence);
    // Another complete root block (same table and directory) with its own sequence number.
    ImageBuilder& rootCopy(std::uint16_t block, std::uint32_t sequence);
    // Appends a directory record and links `chain` in the block table; the
    // chain's blocks get data pages (unless remapped or bad).
    ImageBuilder& file(const std::string& name, const std::vector<std::uint16_t>& chain,
                       std::uint32_t size = 0x4000, std::uint32_t timestamp = 0x12345678);
    // Appends a deleted record (first byte 0x05) to the directory.
    ImageBuilder& deletedRecord(const std::string& name = "gone");
    // A free entry whose block was used before: data pages of block type 0.
    ImageBuilder& usedFreeBlock(std::uint16_t block);
    ImageBuilder& usedFreeBlocks(std::uint16_t first, std::uint16_t last);
    ImageBuilder& tableEntry(std::uint16_t block, std::uint16_t value);
    // A bad block on the console's chip, without a remap.
    ImageBuilder& badBlock(std::uint16_t block);
    // A bad home block whose data the console keeps in `reserve`.
    ImageBuilder& remap(std::uint16_t home, std::uint16_t reserve);
    // A good reserve block whose pages name `home` though they hold other
    // data: left over from a remap, it stands in for nothing while the home
    // block is good. Written before the remaps, so a remap to the same
    // reserve block wins.
    ImageBuilder& staleRemap(std::uint16_t home, std::uint16_t reserve);

    XNandFlashUPtr build() const;
    std::vector<std::uint8_t> bytes() const;
    void save(const std::string& path) const;

    // A dump of the Halvorn chip: erased but for the bad-block marks.
    static XNandFlashUPtr blankDump(const std::set<std::uint16_t>& badBlocks);
    static void saveBlankDump(const std::string& path, const std::set<std::uint16_t>& badBlocks);

    // The page the builder writes as page `page` of data block `contentBlock`
    // when it lies at block `blockId`.
    static Page dataPage(std::uint16_t contentBlock, std::uint32_t page, std::uint16_t blockId);
    // Recomputes and stores the EDC of a page changed in place.
    static void reseal(std::uint8_t* page);

private:
    struct Record {
        std::string name;
        std::uint16_t startBlock;
        std::uint32_t size;
        std::uint32_t timestamp;
        bool deleted;
    };

    void writeRoot(XNandFlash& image, std::uint16_t block, std::uint32_t sequence) const;

    std::uint16_t rootBlock;
    std::uint32_t rootSequence;
    std::map<std::uint16_t, std::uint32_t> rootCopies;
    std::array<std::uint16_t, 1024> table;
    std::vector<Record> records;
    std::set<std::uint16_t> dataBlocks;
    std::set<std::uint16_t> usedFree;
    std::set<std::uint16_t> bad;
    std::map<std::uint16_t, std::uint16_t> remaps;
    std::map<std::uint16_t, std::uint16_t> staleRemaps; // reserve block to the home block it names
};

// Page `page` of a block with the bad-block mark: erased, but pages 0 and 1
// carry an all-zero spare.
Page badBlockMarkPage(std::uint32_t page);
// Writes the bad-block mark over a block.
void markBad(XNandFlash& image, std::uint16_t block);

// Copies of an image's bytes, for before-and-after comparisons.
std::vector<std::uint8_t> imageBytes(const NandFlash& image);
std::vector<std::uint8_t> blockBytes(const NandFlash& image, std::uint32_t block);
Page pageBytes(const NandFlash& image, std::uint32_t block, std::uint32_t page);

} // namespace Velarin::Testing
