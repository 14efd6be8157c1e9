// Where two dumps of the same size differ, page by page: whether the data,
// the spare area or both differ, and which of the two pages passes its EDC
// check, so that a user with two reads of one chip learns which to trust
// where.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velarin {

struct PageDifference {
    XFlashLayout::Block block;
    std::uint32_t page;
    bool dataDiffers;
    bool spareDiffers;
    bool firstPassesEdc;
    bool secondPassesEdc;
};

// The differing pages in block and page order; empty when the images are identical.
std::vector<PageDifference> compareDumps(const XNandFlash& first, const XNandFlash& second);

// The differences by block, runs of pages that differ alike on one line,
// then how many pages differ and which read to use.
std::string describeDifferences(const std::vector<PageDifference>& differences);

// What two identical reads mean.
extern const char* const identicalReadsText;

} // namespace Velarin
