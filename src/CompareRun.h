// One compare of two reads of a chip from their paths, for velarin-cli
// compare: load dump A, then dump B, and find where they differ (see
// DumpComparison). One file given twice is refused as a misuse before
// either is read. Errors of the program's tree become the failure, told for
// the file they concern.
#pragma once

#include "Disk.h"
#include "DumpComparison.h"
#include "RunOutcome.h"

#include <string>
#include <vector>

namespace Velarin {

class CompareRun {
public:
    struct Outcome : RunOutcome {
        // Where the dumps differ; none when they are identical.
        std::vector<PageDifference> differences;
    };

    static Outcome run(const std::string& firstPath, const std::string& secondPath, Disk& disk = systemDisk());
};

} // namespace Velarin
