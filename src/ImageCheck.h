// The check of an image before it is flashed. On its own it proves that
// the image mounts in full (every good page passes its EDC check), that its
// bad blocks are exactly the Halvorn chip's, each with the whole bad-block
// mark, and that neither the root nor any file's chain uses a block that is
// bad on the chip. Given the Xbox 360 dump the image was made from, it also
// proves, block by block, that the image holds what generating makes of
// that dump (ImageComparison says what that is).
//
// The check reads and never changes an image, and keeps no copy of one.
// Each finding names the block, page or file concerned.
#pragma once

#include "Finding.h"
#include "NandFlash.h"
#include "XFlashLayout.h"
#include "XboxReference.h"

#include <set>
#include <vector>

namespace Velarin {

class ImageCheck {
public:
    // What the check finds, under the name its callers know it by.
    using Finding = ::Velarin::Finding;

    // The bad blocks of the Halvorn chip's dump, as a mount without parsing
    // reads them; throws the mount's errors where it would fail.
    static std::set<XFlashLayout::Block> readBadBlocks(const XNandFlash& device);

    // Checks `image` against the chip's bad blocks and, when given, the
    // Xbox 360 dump it was made from, as the console reads that dump.
    static std::vector<Finding> run(const XNandFlash& image, const std::set<XFlashLayout::Block>& deviceBadBlocks,
                                    const XboxReference* reference);
};

} // namespace Velarin
