// What velarin-cli info tells of a dump, read from the caller's image
// without mounting it: the bad blocks; then the remaps, the root, the files
// and how many replacement blocks are left, or that no block holds a root;
// then the block map.
#pragma once

#include "NandFlash.h"

#include <ostream>

namespace Velarin::DumpInfo {

// Writes the report of `image` to `out`, line by line. Where a mount of the
// image would fail it throws the mount's Exception instead: on invalid
// markers before writing anything, and for a dump that holds a root but
// does not mount in full once the bad blocks are written.
void describe(std::ostream& out, const XNandFlash& image);

} // namespace Velarin::DumpInfo
