// One check of a flashed Halvorn chip, shared by the window and velarin-cli
// check-flash: load the image that was flashed, then the chip's read-backs
// (reads made after flashing), merged first when there are several as
// every dump's reads are (see MergeRun::mergeReads), and tell whether the
// chip holds the image (see FlashCheck). A read-back that is the image's
// own file is refused before anything is read: a file compared with itself
// proves nothing. A page the read-backs leave unresolved cannot be
// confirmed, which fails the run as reads that cannot be merged.
//
// Where the image has its report beside it (RunReport), the check's
// verdict is added to it; a report that names another image is left as it
// is, with a warning. Errors of the program's tree become the failure,
// told for the file they concern.
#pragma once

#include "Disk.h"
#include "DumpMerge.h"
#include "FlashCheck.h"
#include "RunOutcome.h"

#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class CheckFlashRun {
public:
    struct Outcome : RunOutcome {
        // What the merge of several read-backs decided; no pages for one.
        DumpMerge::Decisions merge;
        std::vector<FlashCheck::Difference> differences;
        // The report that the verdict was added to; none when there was none to add it to.
        std::optional<std::string> report;

        bool holds() const { return !failure && differences.empty(); }
        // Every place that differs was misread: the chip may hold the image,
        // which a further read-back can confirm.
        bool onlyMisread() const;
        // A further read-back may settle the verdict: every difference was
        // misread, or the read-backs left a page unresolved.
        bool anotherReadMaySettle() const;
    };

    // One read-back at least, the first read first.
    static Outcome run(const std::string& imagePath, const std::vector<std::string>& readBacks,
                       Disk& disk = systemDisk());
};

// Where the chip differs from the image, a line for each run of pages of a
// block told alike: "Block 40, pages 3-7 (file kernel): fail their EDC
// check in the read-back: misread", at most `listed` lines and then how
// many more; empty when the chip holds the image.
std::string describeFlashDifferences(const std::vector<FlashCheck::Difference>& differences,
                                     std::size_t listed = SIZE_MAX);

// What the merge of several read-backs decided, "Read-backs merged: …";
// empty for one read-back.
std::string describeReadBackMerge(const DumpMerge::Decisions& decisions);

// The verdict of a check that compared the chip with the image: that the
// chip holds it, or a notice about the read-backs of how many places
// differ, with what to do in the words of each front end, by what the
// differences mean.
std::string holdsText();
// "Added to the report: image.bin.txt"; empty when the verdict went into no report.
std::string addedToReport(const CheckFlashRun::Outcome& outcome);
Notice notHeldNotice(const CheckFlashRun::Outcome& outcome, const std::vector<std::string>& readBacks,
                     const std::string& imagePath);

} // namespace Velarin
