// What a Halvorn dump may be besides a read of the Halvorn chip: a
// console's dump, or the Xbox 360 dump itself, which the runs warn of.
#pragma once

#include "NandFlash.h"
#include "RunOutcome.h"
#include "XboxReference.h"

#include <string>

namespace Velarin {

// True when a Halvorn dump is likely a console's dump rather than a read of
// the chip: it holds a file system with a console's own remaps (reserve
// blocks standing in for bad blocks that the block table keeps in a file:
// an image frees each block it marks bad), or, given the Xbox 360 dump,
// that dump's own file system (its root block, sequence and block table)
// on its bad blocks. A chip that holds an earlier image,
// or junk that happens to look like a root, is neither.
bool looksLikeAConsoleDump(const XNandFlash& device, const XboxReference* xbox);
// The warning for a Halvorn dump that looks like a console's dump.
Notice deviceHoldsFileSystemWarning(const std::string& devicePath);
// The warning for a Halvorn dump that holds the Xbox 360 dump's bytes.
Notice deviceIsTheXboxDumpWarning(const std::string& devicePath);

} // namespace Velarin
