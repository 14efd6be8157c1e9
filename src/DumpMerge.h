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
// dump with such a page in a good block does not mount; the run names those
// pages, so that the user reads the chip again. A Halvorn chip's dump needs
// only its bad-block markers and serves as it is.
#pragma once

#include "NandFlash.h"
#include "RunSteps.h"
#include "XFlashFileSystem.h"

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
        majority,   // held by a strict majority, no content passing its EDC check against it
        badBlock,   // in a bad block: taken from the first read, the difference ignored
        unresolved, // none of the above
    };

    // A page in which the reads differ, and how it was decided.
    struct Page {
        std::uint32_t block;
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

    struct Result {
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

    struct Outcome {
        // Reads longer than a dump, and pages of good blocks of the merged
        // dump that fail their EDC check.
        std::vector<Notice> warnings;
        Result result;
        // True once the merged dump is saved: the reads merged without an unresolved page.
        bool written = false;
        // The error that ended the run, with the read ("read 2") or the output file it concerns.
        std::optional<Failure> failure;
    };

    // Merges the reads, two or more, into the first of them, which then
    // holds the merged dump wherever the result is decided.
    static Result merge(const std::vector<XNandFlash*>& reads);

    // Loads the reads in order, merges them and, when every page is
    // decided, saves the merged dump to `outputPath` with the same safe
    // replace as a generated image. Nothing is written when a read cannot be
    // loaded or a page is unresolved. Two reads at least. An output that is
    // one of the reads, or a read given twice, is refused as a misuse before
    // anything is read. Errors outside the program's tree pass through.
    static Outcome run(const std::vector<std::string>& readPaths, const std::string& outputPath,
                       Disk& disk = systemDisk());

    // The read (0 for the first) that `outputPath` names too, by its path or
    // as the same file; empty when it is none of them.
    static std::optional<std::size_t> findOutputAmongReads(const std::vector<std::string>& readPaths,
                                                          const std::string& outputPath, Disk& disk = systemDisk());
    // The first read that names the same file as an earlier one, with that
    // earlier read: one file given twice would vote twice.
    static std::optional<std::pair<std::size_t, std::size_t>> findRepeatedRead(
        const std::vector<std::string>& readPaths, Disk& disk = systemDisk());
};

// What a merge decided: "5 pages differ in 3 blocks." and then how many
// were decided by the EDC check, by majority, ignored in bad blocks, and how
// many came from each read, a line each.
std::string describeDecisions(const DumpMerge::Result& result);

// How many pages are unresolved, then each under its block with what each
// read holds there: "  page 3: reads 1 and 3 fail their EDC check; read 2
// fails its EDC check", reads named together holding the same bytes.
std::string describeUnresolved(const DumpMerge::Result& result);

} // namespace Velarin
