// The steps of the image check, on an image that the caller has read as a
// mount does: its bad blocks and their marks against the Halvorn chip's,
// the blocks its file system uses, and, given the reference of the Xbox 360
// dump it was made from, the image against what generating makes of that
// dump. Each step adds what it finds to the caller's findings, in the order
// they are told; none changes the image.
//
// A block marked bad carries the whole bad-block mark and nothing else:
// pages 0 and 1 erased data with an all-zero spare, pages 2 to 31 erased.
//
// Generating makes of the dump, once the remaps are undone as the
// reference reads it, an image in which:
// - the root is the same block with the same sequence number, and the
//   directory changed only in start blocks that had to move off a block bad
//   on the chip;
// - every file has as many blocks as before, and each block of its chain
//   holds the data that block held once the remaps were undone: a block
//   that moved off a bad block carries that data under its own block id
//   (with a fresh EDC), any other block carries it byte for byte;
// - no block lies in the chains of two files that need different data in it;
// - a block that took data moved off a bad block could be handed out: not
//   block 0, free in the block table, and of block type 0 once the remaps
//   were undone;
// - every other block is byte for byte what it was once the remaps were
//   undone, and its block-table entry is unchanged, but for a block bad on
//   the chip whose data moved or that was free, which may read free.
//
// Generating fails this comparison for two kinds of dump. One whose files
// overlap: two chains share a block, a chain loops, or a chain ends on a
// block whose table entry is not the end value, so that generating may
// hand that block out as free; it may then leave a file on a block bad on
// the chip, or change a file that did not move (findings of the files'
// kinds). And one in which a block below the root comes to hold a root
// page 0 with the root's sequence number (a root in the reserve area
// restored to its home block, or a root-like block moved): a mount would
// read that block as the root (a finding of the shadowed root's kind).
#pragma once

#include "Finding.h"
#include "NandFlash.h"
#include "XFlashLayout.h"
#include "XboxReference.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace Velarin {

class ImageComparison {
public:
    using Findings = std::vector<Finding>;

    // `decoded` is the image as a mount reads it; every step but
    // compareBadBlocks needs it mounted in full.
    ImageComparison(const XNandFlash& image, const XFlashLayout::FileSystemView& decoded,
                    const std::set<XFlashLayout::Block>& deviceBadBlocks, Findings& findings);

    // The blocks marked bad in the image against those bad on the chip.
    void compareBadBlocks();
    // Each block bad on the chip and marked bad in the image carries the whole mark.
    void checkBadBlockMarks();
    // Neither the root nor a file's chain uses a block bad on the chip.
    void checkForBadBlocksInUse();
    // The image against what generating makes of the dump that `reference`
    // was taken from; `digests` are the image's raw page digests.
    void compareWithReference(const XboxReference& reference, const std::vector<std::uint64_t>& digests);

private:
    // What a block of the image must hold.
    struct Expectation;
    using Expectations = std::array<Expectation, XNandFlash::blocks>;

    // False when the image reads through another root than the dump's.
    bool compareRoot(const XboxReference& reference);
    // The directory's records and each file's chain; records what each
    // block of a chain must hold in `expected`.
    void compareFiles(const XboxReference& reference, Expectations& expected);
    void compareRecord(std::size_t index, const XFlashLayout::DirectoryEntry& entry,
                       const XFlashLayout::DirectoryEntry& original);
    void compareChain(const std::vector<XFlashLayout::Block>& chain, const XboxReference::File& original,
                      const XboxReference& reference, Expectations& expected);
    // Every block that is compared holds what `expected` says, page by page.
    void compareBlocks(const XboxReference& reference, const std::vector<std::uint64_t>& digests,
                       const Expectations& expected);
    // The block-table entries of the blocks that no file uses.
    void compareTableEntries(const XboxReference& reference);

    bool isBadOnDevice(XFlashLayout::Block block) const;

    const XNandFlash& image;
    const XFlashLayout::FileSystemView& decoded;
    const std::set<XFlashLayout::Block>& deviceBadBlocks;
    Findings& findings;
};

} // namespace Velarin
