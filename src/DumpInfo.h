// What velarin-cli info tells of a dump, read from its file without
// mounting it: the bad blocks; then the remaps, the root, the files and how
// many replacement blocks are left, or that no block holds a root; then the
// block map.
#pragma once

#include "NandFlash.h"
#include "RunSteps.h"

#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class DumpInfo {
public:
    struct Outcome {
        std::vector<Notice> warnings;
        // "Dump: <path>" and the report, line by line; after a failure, the
        // lines read before it.
        std::string report;
        std::optional<Failure> failure;
    };

    // Loads the dump and reports on it. A dump that a mount would refuse
    // fails with the mount's reason and hint: on invalid markers before any
    // report line, and for a dump that holds a root but does not mount in
    // full once its bad blocks are reported.
    static Outcome run(const std::string& path, Disk& disk = systemDisk());

    // The report of `image`, appended to `report`; where a mount would fail
    // it throws the mount's Exception, and the lines appended before stay.
    static void describe(const XNandFlash& image, std::string& report);
};

} // namespace Velarin
