// The check of a read of a console's flash: whether the dump holds the
// marks that a console always leaves on its flash, and every place where it
// does not. Readers are flaky: they drop pages, which then read blank (all
// 0xFF, which passes its EDC check like a page never written, or all 0x00,
// whose bad-block marker makes page 0 read its block as bad), drop whole
// blocks, return one block at another's address, shift or cut a read short.
// None of that shows in an EDC check, and a dump so damaged would become an
// image that the console reads otherwise than its own flash.
//
// What a console's flash always holds, and so what the check asks:
// - A block is written from page 0 on, and every page carries the number of
//   the block it is written to (a reserve block standing in for a bad home
//   block: the home block's). So in a good block a blank page 0 before a
//   written page was dropped, and a page of a file's data or of the root,
//   or page 0 of any good block below the reserve area, that names another
//   block was read at another address.
// - Every page that holds a file's bytes is written: from page 0 of each
//   block of its chain to the page that holds its last byte.
// - A block of a file that goes bad has its data moved into a reserve block
//   that stands in for it; a bad block of a file's chain without one is a
//   loss, the console's own only where every read of it agrees.
// - A file's chain holds its size.
// - Every one of the root's 32 pages is written when the root is, with the
//   root's type and sequence; a block whose later pages carry the root's
//   type and a higher sequence than the mounted root's, and pass their EDC
//   check, is a newer root whose page 0 was dropped or misread, and a mount
//   would take an older root in its place.
// - The console's bad-block mark leaves page 0's data 0xFF: a page 0 that
//   reads all 0x00 in a block that a reserve block names, or in a bad block
//   of a file while a later page is written, or in a reserve block whose
//   later pages hold a bad block's data, was dropped.
//
// The check only reads, and reports places (the kind, the block, the page
// and the file); what they mean for a run is the run's to say.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class ReadCheck {
public:
    struct Damage {
        enum class Kind {
            droppedPage,     // a page that the console wrote reads blank
            blankBlock,      // a block of a file's data reads blank throughout
            lostBlock,       // a bad block of a file's data that no reserve block stands in for
            otherAddress,    // a page names another block than the one whose data it holds
            shortChain,      // a file's chain holds fewer bytes than its size
            droppedRootPage, // page 0 of a newer root than the mounted one reads blank or otherwise
            otherRootPage,   // a page of the mounted root carries another type or sequence
        };

        Kind kind;
        // The page; for a block's kind, page 0 of the block. A short
        // chain's place is the last block of its chain, or none when its
        // start block names no block.
        XFlashLayout::PageAddress place;
        // The name bytes of the file whose data the place holds, the first
        // in directory order; none for a place outside the files.
        std::optional<std::string> file;
        // True for a page of the mounted root block.
        bool inRoot = false;
        // True for page 0 of a bad block that a reserve block names.
        bool namedByReserve = false;
        // droppedRootPage: page 0 is written, but not with that root.
        bool misread = false;
        // What a blank page or block reads as throughout: 0xFF or 0x00.
        std::uint8_t blank = 0xFF;
        // otherAddress: the block that page 0 names. shortChain: the bytes
        // the chain holds. droppedRootPage: the newer root's sequence.
        // otherRootPage: the sequence the page carries.
        std::uint64_t value = 0;
        // shortChain: the file's size.
        std::uint64_t size = 0;
        // shortChain: the start block names no block, so the chain is empty.
        bool noChain = false;

        // A damaged place that a new read cannot mend where every read
        // agrees on it: the console's flash holds the same loss.
        bool mayBeTheConsoles() const { return kind == Kind::lostBlock; }
        bool atPage() const { return kind == Kind::droppedPage || kind == Kind::otherAddress ||
                                     kind == Kind::droppedRootPage || kind == Kind::otherRootPage; }
    };

    // Every damaged place of `image`, mounted as `fs` (read in full and
    // without failure), in block and page order, each place once.
    static std::vector<Damage> run(const XNandFlash& image, const XFlashLayout::FileSystemView& fs);

    // The damage to the data of one file, whose chain is `chain`, in chain
    // order: what run() finds on its places, for this file alone.
    static std::vector<Damage> ofFile(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                                      const XFlashLayout::DirectoryEntry& entry,
                                      const std::vector<XFlashLayout::Block>& chain);

    // The damage of a dump as a mount reads it: run() where the mount finds
    // a root, droppedRoots() where it finds none; none where its markers
    // are invalid. Pages that fail their EDC check are left to the mount.
    static std::vector<Damage> ofDump(const XNandFlash& image);

    // Page 0 of each block but `mountedRoot` whose later pages hold a newer
    // root than one of `sequence`: for a dump whose scan found no root
    // (sequence 0), or found an older one.
    static std::vector<Damage> droppedRoots(const XNandFlash& image, std::optional<XFlashLayout::Block> mountedRoot,
                                            std::uint32_t sequence);

    // "page 7 of block 148, in file "kernel", reads erased: the reader
    // dropped it"; without the file's name where the text names it already.
    static std::string describe(const Damage& damage, bool namingTheFile = true);
    // The first `named` places as describe() tells each, joined by "; ",
    // then how many more.
    static std::string describe(const std::vector<Damage>& damage, std::size_t named, bool namingTheFile = true);
};

} // namespace Velarin
