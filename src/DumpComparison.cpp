#include "DumpComparison.h"

#include "PageSpare.h"
#include "Text.h"
#include "Wording.h"

#include <cstring>

namespace Velarin {

namespace {

// --- What compare tells its user ---------------------------------------------

// "only A passes its EDC check" for a differing page.
const char* edcVerdict(const PageDifference& difference)
{
    // The case where both pass must come first: only then does a single flag, tested below, mean
    // that the other page failed.
    if (difference.firstPassesEdc && difference.secondPassesEdc)
        return "both pass their EDC check";
    if (difference.firstPassesEdc)
        return "only A passes its EDC check";
    if (difference.secondPassesEdc)
        return "only B passes its EDC check";
    return "neither passes its EDC check";
}

std::string pageVerdict(const PageDifference& difference)
{
    // The last arm stands for the spare alone, since compareDumps() lists a page only when at
    // least one of its two parts differs.
    const char* what = difference.dataDiffers && difference.spareDiffers ? "data and spare differ"
                       : difference.dataDiffers                          ? "data differs"
                                                                         : "spare differs";
    return std::string(what) + "; " + edcVerdict(difference);
}

std::string summary(std::size_t pages, std::size_t blocks, std::size_t onlyFirst, std::size_t onlySecond)
{
    return Text::counted(pages, "page differs", "pages differ") + " in " + Text::counted(blocks, "block", "blocks") +
           " (only A passes its EDC check in " + Text::grouped(onlyFirst) + ", only B in " + Text::grouped(onlySecond) +
           ").\n";
}

std::string advice(std::size_t pages, std::size_t onlyFirst, std::size_t onlySecond)
{
    if (onlyFirst == pages)
        return "Use A: it passes its EDC check on every page where the reads differ; a third read that matches A "
               "makes sure.\n";
    if (onlySecond == pages)
        return "Use B: it passes its EDC check on every page where the reads differ; a third read that matches B "
               "makes sure.\n";
    return "Use neither as it is: " + std::string(Wording::rebuildFromTheReads) + ".\n";
}

// Two pages that differ in the same parts, with the same EDC outcomes.
bool differAlike(const PageDifference& a, const PageDifference& b)
{
    // Block and page are left out on purpose: the caller checks that the pages adjoin.
    return a.dataDiffers == b.dataDiffers && a.spareDiffers == b.spareDiffers &&
           a.firstPassesEdc == b.firstPassesEdc && a.secondPassesEdc == b.secondPassesEdc;
}

} // namespace

// A const pointer at namespace scope is private to its source file by default; the extern
// declaration in the header is what lets other files link to it.
const char* const identicalReadsText = "The dumps are identical. If they are two separate reads of the chip, the read "
                                       "is good and either can be used; two copies of one read prove nothing.\n";

std::string describeDifferences(const std::vector<PageDifference>& differences)
{
    std::string text;
    std::size_t blocks = 0;
    std::size_t onlyFirst = 0;
    std::size_t onlySecond = 0;
    for (std::size_t i = 0; i < differences.size();) {
        // Each pass takes one run, from i to last. A change of block, a gap in the page numbers or
        // another verdict ends it: pages 3, 4, 5 and 9 of a block, all differing alike, give
        // "pages 3-5" and "page 9".
        const PageDifference& first = differences[i];
        std::size_t last = i;
        while (last + 1 < differences.size() && differences[last + 1].block == first.block &&
               differences[last + 1].page == differences[last].page + 1 && differAlike(differences[last + 1], first))
            ++last;
        // Testing i == 0 first keeps the look at the previous entry inside the vector.
        if (i == 0 || differences[i - 1].block != first.block) {
            ++blocks;
            text += "Block " + std::to_string(first.block) + ":\n";
        }
        text += "  page" + std::string(last > i ? "s " : " ") + std::to_string(first.page) +
                (last > i ? "-" + std::to_string(differences[last].page) : std::string()) + ": " +
                pageVerdict(first) + "\n";
        // Counts pages, not runs, and moves i past the run; the outer loop has no step of its own.
        for (; i <= last; ++i) {
            onlyFirst += differences[i].firstPassesEdc && !differences[i].secondPassesEdc ? 1 : 0;
            onlySecond += differences[i].secondPassesEdc && !differences[i].firstPassesEdc ? 1 : 0;
        }
    }
    return text + summary(differences.size(), blocks, onlyFirst, onlySecond) +
           advice(differences.size(), onlyFirst, onlySecond);
}

// --- Comparing ---------------------------------------------------------------

std::vector<PageDifference> compareDumps(const XNandFlash& first, const XNandFlash& second)
{
    std::vector<PageDifference> differences;
    // Sizes and counts come from the first dump alone, so the second must have the same layout, or
    // the reads below would leave its pages.
    const std::uint32_t dataSize = first.getPageDataSize();
    const std::uint32_t spareSize = first.getSpareSize();
    for (XFlashLayout::Block block = 0; block < first.getBlockCount(); ++block) {
        // Whole blocks first: most of two good reads is the same.
        if (std::memcmp(first.getPage(block, 0), second.getPage(block, 0), first.getBlockSize()) == 0)
            continue;
        for (std::uint32_t page = 0; page < first.getPagesPerBlock(); ++page) {
            const std::uint8_t* a = first.getPage(block, page);
            const std::uint8_t* b = second.getPage(block, page);
            const bool dataDiffers = std::memcmp(a, b, dataSize) != 0;
            // The spare bytes follow the page's data directly, hence the offset of dataSize.
            const bool spareDiffers = std::memcmp(a + dataSize, b + dataSize, spareSize) != 0;
            // The EDC checks run only for pages that differ, so equal pages that both fail go
            // unlisted.
            if (dataDiffers || spareDiffers)
                differences.push_back({block, page, dataDiffers, spareDiffers, PageSpare::hasValidEdc(a),
                                       PageSpare::hasValidEdc(b)});
        }
    }
    return differences;
}

} // namespace Velarin
