// Rebuilds one good dump from two or more reads of the same chip, page by
// page (528 bytes), with the EDC check as the judge:
//
//   1. where every read holds the same page, that page;
//   2. where they differ and exactly one of the distinct contents passes its
//      EDC check, that content;
//   3. otherwise a content that a strict majority of the reads hold, as long
//      as no other content that passes its EDC check competes with it;
//   4. a block whose chosen page 0 carries the bad-block marker 0x00 is bad,
//      and so is a block whose page 0 is left undecided while every read's
//      page 0 carries 0x00: the console reads nothing of it but that marker,
//      and a bad block often reads differently each time, so its other
//      differing pages (and such a page 0) come from the first read and the
//      differences are only counted;
//   5. any other page is unresolved, and the reads cannot be merged.
//
// A page held by several reads is said to come from the first of them.
//
// Rules 1 and 3 can leave a page that fails its EDC check: every read holds
// the same damage, or no content passes and most reads agree. A console's
// dump with such a page in a good block does not mount; the merge run names
// those pages, so that the user reads the chip again. A Halvorn chip's dump
// needs only its bad-block markers and serves as it is.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velarin {

class DumpMerge {
public:
    enum class Decision {
        edc,        // the one distinct content that passes its EDC check
        majority,   // held by a strict majority, no content passing its EDC check against it
        badBlock,   // in a bad block: taken from the first read, the difference ignored
        unresolved, // none of the above
    };

    // A page in which the reads differ, and how it was decided.
    struct Page {
        XFlashLayout::Block block;
        std::uint32_t page;
        Decision decision;
        // The read the merged page comes from (0 is the first read); 0 when unresolved.
        std::size_t source;
        // For each read, the first read that holds the same bytes there, so
        // that reads with equal numbers hold equal pages.
        std::vector<std::size_t> sameAs;
        // For each read, whether its page passes its EDC check.
        std::vector<bool> passesEdc;
    };

    // The pages in which the reads differ, and how each was decided.
    struct Decisions {
        std::size_t readCount = 0;
        // Every page in which the reads differ, in block and page order.
        std::vector<Page> pages;

        std::size_t count(Decision decision) const;
        // How many blocks hold a page in `pages`.
        std::size_t countBlocks() const;
        // For each read, how many pages decided by the EDC check or by majority come from it.
        std::vector<std::size_t> takenFrom() const;
        bool resolved() const;
    };

    // Merges the reads, two or more, into the first of them, which then
    // holds the merged dump wherever a page is decided.
    static Decisions merge(const std::vector<XNandFlash*>& reads);
};

// What a merge decided: "5 pages differ in 3 blocks." and then how many
// were decided by the EDC check, by majority, ignored in bad blocks, and how
// many came from each read, a line each.
std::string describeDecisions(const DumpMerge::Decisions& decisions);

// How many pages are unresolved, then each under its block with what each
// read holds there: "  page 3: reads 1 and 3 fail their EDC check; read 2
// fails its EDC check", reads named together holding the same bytes.
std::string describeUnresolved(const DumpMerge::Decisions& decisions);

} // namespace Velarin
