// Extracting the files of a dump, for velarin-cli extract: each file of its
// root directory, or the ones named, is written into a folder, created when
// missing, under a name that is safe there (SafeFileNames). A dump is
// mounted as info reads it, so that damaged pages are warnings: of
// the root block's, first, then each file's damage in one warning naming
// its blocks and pages; what can be read of a file is still written.
// Nothing is written outside the folder: a link there under a file's name
// fails the run, as does a folder or device. A file of the folder's that
// holds other bytes is first kept as ".orig", under a name no file of the
// run takes. A dump that cannot be read or mounted, a name the directory
// does not hold, and a folder that cannot be written fail the run.
#pragma once

#include "RunSteps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velarin {

class ExtractRun {
public:
    struct Written {
        std::string name;     // the name bytes on flash
        std::string safeName; // the name it was written under in the folder
        std::uint64_t size;   // the bytes written
        std::size_t blocks;   // the blocks of its chain they came from
        bool damaged;         // not read whole, as a warning tells
    };
    struct Outcome : RunOutcome {
        // The files written, in directory order; after a failure, those
        // written before it.
        std::vector<Written> files;
    };

    // Writes the files of `names` (every file when empty) of the dump at
    // `dumpPath` into the folder `folderPath`.
    static Outcome run(const std::string& dumpPath, const std::string& folderPath,
                       const std::vector<std::string>& names, Disk& disk = systemDisk());
};

} // namespace Velarin
