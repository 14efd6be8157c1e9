// What velarin-cli info tells of a dump, read from its image without
// mounting it: the bad blocks; then the remaps, the root, the files and how
// many replacement blocks are left, or that no block holds a root; then the
// block map. A console's dump is read around its damaged pages, which it
// returns for the caller to report: pages that fail their EDC check, which
// a mount refuses, and the places that fail the read check (see
// ReadCheck). A dump without a root is a chip's, whose pages left over
// from earlier use carry no EDC, so its pages are not checked.
#pragma once

#include "FileData.h"
#include "NandFlash.h"
#include "ReadCheck.h"

#include <set>
#include <string>
#include <vector>

namespace Velarin {

class DumpInfo {
public:
    // The damaged pages of a dump, each in block and page order.
    struct Damage {
        // Pages outside the bad blocks that fail their EDC check.
        std::vector<FileData::Page> edcFailures;
        std::vector<ReadCheck::Damage> read;

        // The blocks that hold a damaged place.
        std::set<XFlashLayout::Block> blocks() const;
    };

    // The report of `image`, appended to `report`, and its damaged pages.
    // Where a mount would fail for other reasons than damaged pages it
    // throws the mount's Exception, and the lines appended before stay: on
    // invalid markers before any line, and for a dump that holds a root
    // that a mount does not take (one in block 0) once its bad blocks are
    // reported.
    static Damage describe(const XNandFlash& image, std::string& report);
};

} // namespace Velarin
