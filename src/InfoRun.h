// One look into a dump from its path, for velarin-cli info: load the dump
// and report on it (see DumpInfo). A dump that a mount would refuse fails
// with the mount's reason and hint: on invalid markers before any report
// line, and for a dump that holds a root but does not mount in full once its
// bad blocks are reported. Errors of the program's tree become the failure,
// told for the dump.
#pragma once

#include "RunSteps.h"

#include <string>

namespace Velarin {

class InfoRun {
public:
    struct Outcome : RunOutcome {
        // "Dump: <path>" and the report, line by line; after a failure, the
        // lines read before it.
        std::string report;
    };

    static Outcome run(const std::string& path, Disk& disk = systemDisk());
};

} // namespace Velarin
