#include "DumpComparison.h"

#include "PageSpare.h"

#include <cstring>

namespace Velarin {

std::vector<PageDifference> compareDumps(const XNandFlash& first, const XNandFlash& second)
{
    std::vector<PageDifference> differences;
    const std::uint32_t dataSize = first.getPageDataSize();
    const std::uint32_t spareSize = first.getSpareSize();
    for (std::uint32_t block = 0; block < first.getBlockCount(); ++block) {
        // Whole blocks first: most of two good reads is the same.
        if (std::memcmp(first.getPage(block, 0), second.getPage(block, 0), first.getBlockSize()) == 0)
            continue;
        for (std::uint32_t page = 0; page < first.getPagesPerBlock(); ++page) {
            const std::uint8_t* a = first.getPage(block, page);
            const std::uint8_t* b = second.getPage(block, page);
            const bool dataDiffers = std::memcmp(a, b, dataSize) != 0;
            const bool spareDiffers = std::memcmp(a + dataSize, b + dataSize, spareSize) != 0;
            if (dataDiffers || spareDiffers)
                differences.push_back({block, page, dataDiffers, spareDiffers, PageSpare::hasValidEdc(a),
                                       PageSpare::hasValidEdc(b)});
        }
    }
    return differences;
}

} // namespace Velarin
