// The Xbox 360 dump as the console reads it, which the image check compares
// an image with. Taken before generating changes the dump, it keeps nothing
// of the dump's bytes but a digest of each page; beside them it holds the
// root, the block table, the directory with each file's chain, and the
// bad blocks, as a mount decodes them.
//
// What the console reads is the dump with its remaps undone: a reserve
// block stands in for its home block only while the home block is bad.
// The data of a bad home block comes from the reserve block that the mount
// recorded for it (the highest-numbered one naming it), which then reads
// erased; a bad home block without one reads erased. A reserve block
// naming a good home block stands in for nothing, so it and its home block
// keep their own data.
#pragma once

#include "NandFlash.h"
#include "PageDigests.h"
#include "XFlashLayout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Velarin {

class XboxReference {
public:
    // A file's record and its chain, as the mount read them.
    using File = XFlashLayout::FileRecord;

    // Reads `xbox` and keeps nothing of it but its tables and digests.
    // Meaningful for a dump that mounts in full; the caller mounts it,
    // before or after, and uses the reference only if that succeeds.
    explicit XboxReference(const XNandFlash& xbox);
    // Reads the dump as a full mount does first, and throws the mount's
    // errors where it would fail.
    static XboxReference ofMountableDump(const XNandFlash& xbox);

    XFlashLayout::Block getRootBlock() const { return rootBlock; }
    std::uint32_t getRootSequence() const { return rootSequence; }
    // In directory order.
    const std::vector<File>& getFiles() const { return files; }
    const XFlashLayout::BlockTable& getBlockTable() const { return table; }
    const std::set<XFlashLayout::Block>& getBadBlocks() const { return badBlocks; }
    // The block of the dump whose bytes `block` holds once the remaps are
    // undone; empty for a block that then reads erased.
    std::optional<XFlashLayout::Block> undoneFrom(XFlashLayout::Block block) const { return undoneSources[block]; }
    // The block type of `block`'s page 0 once the remaps are undone.
    std::uint8_t undoneType(XFlashLayout::Block block) const { return undoneTypes[block]; }
    // The digest of every page of the dump as it is, at PageDigests::pageIndex.
    const std::vector<PageDigests::PageDigest>& getPageDigests() const { return pages; }

private:
    // From the file system as it was read, which the caller has checked
    // as far as it needs.
    XboxReference(const XNandFlash& xbox, const XFlashLayout::FileSystemView& view);

    XFlashLayout::Block rootBlock;
    std::uint32_t rootSequence;
    std::vector<File> files;
    XFlashLayout::BlockTable table;
    std::set<XFlashLayout::Block> badBlocks;
    std::array<std::optional<XFlashLayout::Block>, XNandFlash::blocks> undoneSources;
    std::array<std::uint8_t, XNandFlash::blocks> undoneTypes;
    std::vector<PageDigests::PageDigest> pages;
};

} // namespace Velarin
