// Where two dumps of the same size differ, page by page: whether the data,
// the spare area or both differ, and which of the two pages passes its EDC
// check, so that a user with two reads of one chip learns which to trust
// where; and the compare run, from the two dumps' paths.
#pragma once

#include "NandFlash.h"
#include "RunSteps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

struct PageDifference {
    std::uint32_t block;
    std::uint32_t page;
    bool dataDiffers;
    bool spareDiffers;
    bool firstPassesEdc;
    bool secondPassesEdc;
};

// The differing pages in block and page order; empty when the images are identical.
std::vector<PageDifference> compareDumps(const XNandFlash& first, const XNandFlash& second);

// The differences by block, runs of pages that differ alike on one line,
// then how many pages differ and which read to use.
std::string describeDifferences(const std::vector<PageDifference>& differences);

// What two identical reads mean.
extern const char* const identicalReadsText;

class CompareRun {
public:
    struct Outcome {
        std::vector<Notice> warnings;
        std::vector<PageDifference> differences;
        std::optional<Failure> failure;
    };

    // Loads dump A, then dump B, and compares them. One file given twice
    // is refused as a misuse before either is read.
    static Outcome run(const std::string& firstPath, const std::string& secondPath, Disk& disk = systemDisk());
};

} // namespace Velarin
