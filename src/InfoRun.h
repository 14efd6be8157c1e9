// One look into a dump from its path, for velarin-cli info: load the dump
// and report on it (see DumpInfo). A read that a mount refuses for damaged
// pages is still reported, for a user who wants to see where it is damaged:
// each page that fails its EDC check and each page of file data the read
// dropped is a warning, and the map marks their blocks. What keeps a dump
// from being read at all still fails the run, with the mount's reason and
// hint: invalid markers, before any report line, since the mount looks for
// no root or remap past a block it cannot tell good or bad, and so neither
// can the map; and a dump that holds a root but none a mount takes, once
// its bad blocks are reported. Errors of the program's tree (a file that
// cannot be read, or is no dump) become the failure, told for the dump.
#pragma once

#include "Disk.h"
#include "RunOutcome.h"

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
