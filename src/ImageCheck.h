// The check of an image before it is flashed.
//
// On its own it proves that the image mounts in full (every good page passes
// its EDC check), that its bad blocks are exactly the Halvorn chip's and each
// carries the whole bad-block mark (pages 0 and 1 erased data with an
// all-zero spare, pages 2 to 31 erased), and that neither the root nor any
// file's chain uses a block that is bad on the chip.
//
// Given the Xbox 360 dump the image was made from, it also proves, block by
// block, that the image holds what generating makes of that dump:
// - the root is the same block with the same sequence number, and the
//   directory changed only in start blocks that had to move off a block bad
//   on the chip;
// - every file has as many blocks as before, and each block of its chain
//   holds the data that block held once the console's remaps were undone:
//   a block that moved off a bad block carries that data under its own
//   block id (with a fresh EDC), any other block carries it byte for byte;
// - no block lies in the chains of two files that need different data in it;
// - a block that took data moved off a bad block could be handed out: not
//   block 0, free in the block table, and of block type 0 once the remaps
//   were undone;
// - every other block is byte for byte what it was once the remaps were
//   undone, and its block-table entry is unchanged, but for a block bad on
//   the chip whose data moved or that was free, which may read free.
//
// Undoing the remaps means what the console reads: a reserve block stands in
// for its home block only while the home block is bad. The data of a bad
// home block comes from the reserve block that the mount recorded for it
// (the highest-numbered one naming it), which then reads erased; a bad home
// block without one reads erased. A reserve block naming a good home block
// stands in for nothing, so it and its home block keep their own data.
//
// Generating fails this check for two kinds of dump. One whose files
// overlap: two chains share a block, a chain loops, or a chain ends on a
// block whose table entry is not the end value, so that generating may
// hand that block out as free; it may then leave a file on a block bad on
// the chip, or change a file that did not move (findings of the files'
// kinds). And one in which a block below the root comes to hold a root
// page 0 with the root's sequence number (a root in the reserve area
// restored to its home block, or a root-like block moved): a mount would
// read that block as the root (a finding of the shadowed root's kind).
//
// The check reads and never changes an image, and keeps no copy of one: the
// reference holds the dump's decoded tables and a digest of each page, which
// is all the comparison needs. A page of the image that is byte for byte
// that of a good block of the dump passed its EDC check when the dump was
// mounted, and is not checked again. Each finding names the block, page or
// file concerned.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Velarin {

class ImageCheck {
public:
    struct Finding {
        enum class Kind {
            doesNotMount,
            badBlocks,     // the bad-block set or a bad-block mark differs from the chip's
            badBlockInUse, // the root or a file still uses a block that is bad on the chip
            root,
            shadowedRoot, // a lower block with the root's sequence number would be read as the root
            directory,
            fileData,       // a file's chain or a block of it
            unchangedBlock, // a block that generating leaves as it is, or restores
            tableEntry,
        };

        Kind kind;
        std::string text;
        // What the finding concerns, where it names it: a block of the
        // image, a page of that block, a file (its name bytes; empty for none).
        std::optional<unsigned long> block;
        std::optional<unsigned long> page;
        std::string file;
    };

    // Digests of a raw page, as it is and as moving it to another block
    // leaves it (block id and EDC left out). They tell pages apart within
    // one run and are never stored.
    struct PageDigest {
        std::uint64_t raw;
        std::uint64_t moved;
    };

    // The Xbox 360 dump once the console's remaps are undone, to compare an
    // image with, taken before generating changes the dump.
    class Reference {
    public:
        // Reads `xbox` and keeps nothing of it but its tables and digests.
        // Meaningful for a dump that mounts in full; the caller mounts it,
        // before or after, and uses the reference only if that succeeds.
        explicit Reference(const XNandFlash& xbox);
        // Reads the dump as a full mount does first, and throws the mount's
        // errors where it would fail.
        static Reference ofMountableDump(const XNandFlash& xbox);

    private:
        friend class ImageCheck;

        // From the file system as it was read, which the caller has checked
        // as far as it needs.
        Reference(const XNandFlash& xbox, const XFlashLayout::FileSystemView& view);

        struct File {
            std::string name;
            std::uint16_t startBlock;
            std::uint32_t size;
            std::uint32_t timestamp;
            std::vector<unsigned long> chain;
        };

        unsigned long rootBlock;
        std::uint32_t rootSequence;
        std::vector<File> files;
        XFlashLayout::BlockTable table;
        std::set<XFlashLayout::Block> badBlocks;
        // The block of the dump whose bytes each block holds once the remaps
        // are undone; empty for a block that then reads erased.
        std::array<std::optional<std::uint16_t>, XNandFlash::blocks> undoneFrom;
        // The block type of each block's page 0 once the remaps are undone.
        std::array<std::uint8_t, XNandFlash::blocks> undoneType;
        std::vector<PageDigest> pages; // block by block, page by page
    };

    // The bad blocks of the Halvorn chip's dump, as a mount without parsing
    // reads them; throws the mount's errors where it would fail.
    static std::set<unsigned long> readBadBlocks(const XNandFlash& device);

    // Checks `image` against the chip's bad blocks and, when given, the dump
    // it was made from.
    static std::vector<Finding> run(const XNandFlash& image, const std::set<unsigned long>& deviceBadBlocks,
                                    const Reference* reference);

private:
    static void compareWithReference(const XNandFlash& image, const XFlashLayout::FileSystemView& decoded,
                                     const std::vector<std::uint64_t>& digests,
                                     const std::set<unsigned long>& deviceBadBlocks, const Reference& reference,
                                     std::vector<Finding>& findings);
};

} // namespace Velarin
