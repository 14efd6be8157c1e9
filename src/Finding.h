// One fault that the check of an image finds: its kind, the sentence that
// tells it, and the block, page and file it concerns where it names them.
// The check (ImageCheck), the steps that compare an image with its dump
// (ImageComparison) and the check of a read make findings alike, so that a
// run tells them all in one list, in the order they were found.
#pragma once

#include "XFlashLayout.h"

#include <optional>
#include <string>

namespace Velarin {

struct Finding {
    enum class Kind {
        doesNotMount,
        badBlocks,     // the bad-block set or a bad-block mark differs from the chip's
        badBlockInUse, // the root or a file still uses a block that is bad on the chip
        root,
        shadowedRoot, // a lower block with the root's sequence number would be read as the root
        directory,
        fileData,       // a file's chain or a block of it
        unchangedBlock, // a block that generating leaves as it is, or restores
        tableEntry,
        damagedRead, // the image or the dump it was made from lacks the marks of a console's flash
    };

    Kind kind;
    std::string text;
    // What the finding concerns, where it names it: a block of the
    // image, a page of that block, a file (its name bytes; empty for none).
    std::optional<XFlashLayout::Block> block;
    std::optional<unsigned long> page;
    std::string file;
};

} // namespace Velarin
