// What velarin-cli info tells of a dump, read from its image without
// mounting it: the bad blocks; then the remaps, the root, the files and how
// many replacement blocks are left, or that no block holds a root; then the
// block map.
#pragma once

#include "NandFlash.h"

#include <string>

namespace Velarin {

class DumpInfo {
public:
    // The report of `image`, appended to `report`; where a mount would fail
    // it throws the mount's Exception, and the lines appended before stay:
    // on invalid markers before any line, and for a dump that holds a root
    // but does not mount in full once its bad blocks are reported.
    static void describe(const XNandFlash& image, std::string& report);
};

} // namespace Velarin
