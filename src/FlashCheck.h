// Whether a chip holds the image flashed onto it, told from a read of the
// chip made after flashing (a read-back). The chip holds the image when
// every page that a console reads, every page of each good block of the
// image, reads back as the image's page, and each block that the image
// marks bad still reads bad. The other pages of a bad block are the chip's
// own: a block goes bad as it wears, and its pages read as they will.
//
// Each page that differs is told as what the read-back shows there, for
// what it means to differ: a page that fails its EDC check, or reads all
// 0x00 as a reader returns a page it dropped, was misread, and so was the
// marker of a bad block that reads neither good nor bad; a page that
// passes its EDC check with other bytes, or reads erased where the image
// holds data, was not written as the image has it; a good block of the
// image whose page 0 reads bad has gone bad on the chip.
//
// The check only reads, and reports places: the kind, the block, the page
// and the file of the image that holds it.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class FlashCheck {
public:
    // What a differing place means for the user: read the chip again, flash
    // it again, or make a new image for a chip with a new bad block.
    enum class Meaning { misread, notHeld, newBadBlock };

    struct Difference {
        enum class Kind {
            failsEdc,      // the page read back fails its EDC check
            readsDropped,  // the page reads all 0x00, as a reader returns a page it dropped
            otherBytes,    // the page passes its EDC check, with bytes other than the image's
            readsErased,   // the page reads erased where the image holds data
            markReadsGood, // a block the image marks bad reads good
            markUnclear,   // a block the image marks bad reads a marker neither good nor bad
            newBadBlock,   // page 0 of a good block of the image reads bad
        };

        Kind kind;
        XFlashLayout::Block block;
        // The page; none where the whole block is told (its marker, or a new bad block).
        std::optional<std::uint32_t> page;
        // The name bytes of the image's file that the block belongs to; empty for none.
        std::string file;
        // The block is the image's file-system root.
        bool inRoot = false;

        Meaning meaning() const;
    };

    // The differences in block and page order; none when the chip holds the image.
    static std::vector<Difference> run(const XNandFlash& image, const XNandFlash& readBack);
};

} // namespace Velarin
