// Rebuilds one good dump from two or more reads of the same chip, page by
// page (528 bytes), with the EDC check as the judge, knowing how readers
// fail: they misread bits, and the page then fails its EDC check; and they
// drop pages, which then read blank (all 0xFF or all 0x00) and pass or fail
// their EDC check as an erased page does. Where every read holds the same
// page, that page; where they differ:
//
//   1. a blank page is a dropout where another read holds a programmed page
//      that passes its EDC check, or where a strict majority of the reads
//      hold one and the same programmed page: a flash page is not erased on
//      its own, and readers do not misread a page alike in most reads; so
//      dropouts take no part in rules 2 and 3, and their reads do not vote;
//   2. when exactly one of the remaining contents passes its EDC check,
//      that content (decided by the EDC check, or over dropouts when some
//      were set aside); but a blank page wins so only over erased pages
//      with a few bits misread: next to a programmed page that fails its
//      EDC check, it may be that page dropped, and rule 3 decides;
//   3. else a content that a strict majority of the voting reads hold, when
//      it passes its EDC check or no content does; a tie decides nothing,
//      and neither does a majority that fails against contents that pass;
//   4. a block whose chosen page 0 carries the bad-block marker 0x00 is bad,
//      and so is a block whose page 0 is left undecided while every read's
//      page 0 carries 0x00: the console reads nothing of it but that marker,
//      and a bad block often reads differently each time, so each of its
//      other differing pages (and such a page 0) comes from the content most
//      reads hold, the earliest read's of those tied on a tie, unjudged;
//   5. any other page is unresolved, and the reads cannot be merged.
//
// A page held by several reads is said to come from the first of them.
//
// Rules 1 and 3 can leave a page that fails its EDC check: every read holds
// the same damage, or no content passes and most reads agree. A console's
// dump with such a page in a good block does not mount; the merge run names
// those pages, so that the user reads the chip again. A Halvorn chip's dump
// needs only its bad-block markers and serves as it is.
//
// Before merging, compare() tells how the reads agree over the whole chip,
// so that a run refuses reads of different chips, which would otherwise
// leave thousands of pages unresolved, and names a read that its reader
// misread throughout, and one that holds little but blank pages where the
// others hold data (see Agreement).
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class DumpMerge {
public:
    enum class Decision {
        edc,        // the one distinct content that passes its EDC check
        dropout,    // the one content that passes its EDC check once blank pages of dropouts are set aside
        majority,   // held by a strict majority of the reads that vote (rule 3)
        badBlock,   // in a bad block: the content most reads hold, unjudged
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
        // For each read, whether its page is blank: every byte 0xFF or every byte 0x00.
        std::vector<bool> blank;
        // For each read, whether its page is programmed: neither blank nor
        // an erased page with a few bits misread.
        std::vector<bool> programmed;
    };

    // The pages in which the reads differ, and how each was decided.
    struct Decisions {
        std::size_t readCount = 0;
        // Every page in which the reads differ, in block and page order.
        std::vector<Page> pages;

        std::size_t count(Decision decision) const;
        // How many blocks hold a page in `pages`, or one so decided when `decision` is given.
        std::size_t countBlocks(std::optional<Decision> decision = std::nullopt) const;
        // For each read, how many decided pages come from it.
        std::vector<std::size_t> takenFrom() const;
        bool resolved() const;
    };

    // How two reads compare over the whole chip. A read's "data" are its
    // programmed pages that pass their EDC check: a misread page
    // fails its EDC check, so a read of the same chip holds each such page
    // as the other does, misread, or (dropped) blank, never as other data
    // that passes its EDC check.
    struct ReadPair {
        std::size_t first;
        std::size_t second;
        // Pages in which the two differ.
        std::size_t differing = 0;
        // For the first and the second read: how many pages of data it holds...
        std::array<std::size_t, 2> data{};
        // ...and in how many of those the other read holds a blank page or other data.
        std::array<std::size_t, 2> lacking{};

        // True when each read lacks most of the other's data. A read that
        // dropped most of its pages lacks the other's data, but holds little
        // data of its own that the other lacks: it is not of another chip.
        bool differentChips() const;
    };

    // How the reads agree over the whole chip.
    struct Agreement {
        std::size_t readCount = 0;
        // Every pair of reads once, the first before the second, in order.
        std::vector<ReadPair> pairs;
        // Pages that not every read holds as the same blank page: an erased
        // page read alike tells nothing.
        std::size_t pagesCompared = 0;
        // For each read, how many of those pages it holds as no other read does.
        std::vector<std::size_t> unique;
        // For each read, how many pages hold data in another read...
        std::vector<std::size_t> othersData;
        // ...and how many of those it holds blank.
        std::vector<std::size_t> blankOfOthersData;

        // The read that is of another chip than every other read, while those
        // are all of one chip; empty when there is none, or no one read to
        // name, as with two reads: either may be the other chip's.
        std::optional<std::size_t> otherChip() const;
        // The first pair of reads of different chips; empty when all are of one chip.
        std::optional<ReadPair> firstOfDifferentChips() const;
        // Whether the read holds blank most of the pages that hold data in
        // the other reads: its reader read little or nothing, or lost
        // contact early, or it is a blank chip. Such a read confirms
        // little. It is no read of another chip: it holds no data of its
        // own that the others lack (see ReadPair).
        bool holdsLittle(std::size_t read) const;
        // The reads that hold little, in order.
        std::vector<std::size_t> readsHoldingLittle() const;
        // The one read that holds most pages compared as no other read
        // does: a read misread throughout, by a stuck bit or a loose
        // contact, to leave out of the merge. Empty when none does, or
        // several do, as two reads that differ always do: no read agrees
        // with another then; and empty when that read holds little: it
        // differs by what it lacks, not by misread bits.
        std::optional<std::size_t> outlier() const;
    };

    // Compares the reads, two or more, over the whole chip; changes none.
    static Agreement compare(const std::vector<XNandFlash*>& reads);

    // Merges the reads, two or more, into the first of them, which then
    // holds the merged dump wherever a page is decided.
    static Decisions merge(const std::vector<XNandFlash*>& reads);
};

// What a merge decided: "5 pages differ in 3 blocks." and then how many
// were decided by the EDC check, over dropouts, by majority, taken in bad
// blocks, and how many came from each read, a line each.
std::string describeDecisions(const DumpMerge::Decisions& decisions);

// How many pages are unresolved, then each under its block with what each
// read holds there: "  page 3: reads 1 and 3 fail their EDC check; read 2
// is blank", reads named together holding the same bytes. A
// listing longer than a screen names the pages of the first blocks, then
// how many more pages in how many blocks the map shows.
std::string describeUnresolved(const DumpMerge::Decisions& decisions);

} // namespace Velarin
