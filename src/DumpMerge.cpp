#include "DumpMerge.h"

#include "Exception.h"
#include "PageSpare.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\DumpMerge";

constexpr std::size_t fewestReads = 2;

// --- What a merge tells its user ----------------------------------------------

// "read 2", "reads 1 and 3", "reads 1, 2 and 4", counted from 1.
std::string readList(const std::vector<std::size_t>& reads)
{
    std::string text = reads.size() == 1 ? "read " : "reads ";
    for (std::size_t i = 0; i < reads.size(); ++i)
        text += (i == 0 ? "" : i + 1 == reads.size() ? " and " : ", ") + std::to_string(reads[i] + 1);
    return text;
}

// "reads 1 and 3 fail their EDC check; read 2 passes its EDC check".
std::string tooFewReadsReason(std::size_t reads)
{
    return "a merge takes two reads at least, got " + std::to_string(reads);
}

std::string describeContents(const DumpMerge::Page& page)
{
    std::string text;
    for (std::size_t content = 0; content < page.sameAs.size(); ++content) {
        if (page.sameAs[content] != content)
            continue;
        std::vector<std::size_t> holders;
        for (std::size_t read = 0; read < page.sameAs.size(); ++read)
            if (page.sameAs[read] == content)
                holders.push_back(read);
        const bool one = holders.size() == 1;
        text += (text.empty() ? "" : "; ") + readList(holders) +
                (page.passesEdc[content] ? (one ? " passes its" : " pass their")
                                         : (one ? " fails its" : " fail their")) +
                " EDC check";
    }
    return text;
}

} // namespace

std::string describeDecisions(const DumpMerge::Decisions& decisions)
{
    std::string text = Text::counted(decisions.pages.size(), "page differs", "pages differ") + " in " +
                       Text::counted(decisions.countBlocks(), "block", "blocks") + ".\n";
    text += "Decided by the EDC check: " + Text::grouped(decisions.count(DumpMerge::Decision::edc)) + "\n";
    text += "Decided by majority: " + Text::grouped(decisions.count(DumpMerge::Decision::majority)) + "\n";
    text += "Differences ignored in bad blocks (taken from read 1): " +
            Text::grouped(decisions.count(DumpMerge::Decision::badBlock)) + "\n";
    text += "Decided pages taken from each read:";
    const std::vector<std::size_t> takenFrom = decisions.takenFrom();
    for (std::size_t read = 0; read < takenFrom.size(); ++read)
        text += (read == 0 ? " read " : ", read ") + std::to_string(read + 1) + ": " + Text::grouped(takenFrom[read]);
    return text + "\n";
}

std::string describeUnresolved(const DumpMerge::Decisions& decisions)
{
    std::string text;
    std::optional<std::uint32_t> block;
    std::size_t blocks = 0;
    for (const DumpMerge::Page& page : decisions.pages) {
        if (page.decision != DumpMerge::Decision::unresolved)
            continue;
        if (page.block != block) {
            text += "Block " + std::to_string(page.block) + ":\n";
            ++blocks;
        }
        block = page.block;
        text += "  page " + std::to_string(page.page) + ": " + describeContents(page) + "\n";
    }
    const std::size_t pages = decisions.count(DumpMerge::Decision::unresolved);
    return Text::counted(pages, "page", "pages") + " in " + Text::counted(blocks, "block", "blocks") +
           (pages == 1 ? " is" : " are") + " unresolved; reads named together hold the same bytes there:\n" + text;
}

namespace {

// --- Merging -------------------------------------------------------------------

std::uint8_t page0Marker(const XNandFlash& image, XFlashLayout::Block block)
{
    return PageSpare::getBadBlockMarker(image.getPage(block, 0));
}

// Numbers the reads' contents of one page (each read gets the first read
// holding the same bytes) and checks the EDC once for each content. False
// when every read holds the same page.
bool compareReads(const std::vector<XNandFlash*>& reads, XFlashLayout::Block block, std::uint32_t page,
              DumpMerge::Page& found)
{
    const std::size_t pageSize = reads[0]->getPageSize();
    found.sameAs.assign(reads.size(), 0);
    found.passesEdc.assign(reads.size(), false);
    bool differ = false;
    for (std::size_t read = 0; read < reads.size(); ++read) {
        std::size_t first = 0;
        while (first < read &&
               std::memcmp(reads[first]->getPage(block, page), reads[read]->getPage(block, page), pageSize) != 0)
            ++first;
        found.sameAs[read] = first;
        differ = differ || first != 0;
        found.passesEdc[read] =
            first == read ? PageSpare::hasValidEdc(reads[read]->getPage(block, page)) : found.passesEdc[first];
    }
    return differ;
}

// Decides a page the reads differ in by its contents' EDC checks, else by
// majority; sets the source when decided.
DumpMerge::Decision decide(DumpMerge::Page& page)
{
    const std::size_t readCount = page.sameAs.size();
    std::vector<std::size_t> holders(readCount, 0);
    for (std::size_t content : page.sameAs)
        ++holders[content];
    std::size_t passing = 0;
    std::optional<std::size_t> passingContent;
    std::optional<std::size_t> majorityContent;
    for (std::size_t content = 0; content < readCount; ++content) {
        if (holders[content] == 0)
            continue;
        if (page.passesEdc[content]) {
            ++passing;
            passingContent = content;
        }
        if (2 * holders[content] > readCount)
            majorityContent = content;
    }
    if (passing == 1) {
        page.source = *passingContent;
        return DumpMerge::Decision::edc;
    }
    const std::size_t competing = passing - (majorityContent && page.passesEdc[*majorityContent] ? 1 : 0);
    if (majorityContent && competing == 0) {
        page.source = *majorityContent;
        return DumpMerge::Decision::majority;
    }
    return DumpMerge::Decision::unresolved;
}

bool blockDiffers(const std::vector<XNandFlash*>& reads, XFlashLayout::Block block)
{
    for (std::size_t read = 1; read < reads.size(); ++read)
        if (std::memcmp(reads[0]->getBlock(block), reads[read]->getBlock(block), reads[0]->getBlockSize()) != 0)
            return true;
    return false;
}

// Merges one block into the first read, appending its differing pages.
void mergeBlock(const std::vector<XNandFlash*>& reads, XFlashLayout::Block block, std::vector<DumpMerge::Page>& pages)
{
    XNandFlash& merged = *reads[0];
    bool badBlock = false;
    for (std::uint32_t page = 0; page < merged.getPagesPerBlock(); ++page) {
        DumpMerge::Page found{block, page, DumpMerge::Decision::unresolved, 0, {}, {}};
        const bool differ = compareReads(reads, block, page, found);
        if (differ) {
            found.decision = badBlock ? DumpMerge::Decision::badBlock : decide(found);
            if (found.decision == DumpMerge::Decision::unresolved && page == 0 &&
                std::all_of(reads.begin(), reads.end(),
                            [&](const XNandFlash* read) { return page0Marker(*read, block) == PageSpare::badBlockMarker; }))
                found.decision = DumpMerge::Decision::badBlock;
            if (found.source != 0)
                std::memcpy(merged.getPage(block, page), reads[found.source]->getPage(block, page),
                            merged.getPageSize());
            pages.push_back(found);
        }
        if (page == 0)
            badBlock = (!differ || pages.back().decision != DumpMerge::Decision::unresolved) &&
                       page0Marker(merged, block) == PageSpare::badBlockMarker;
    }
}

} // namespace

std::size_t DumpMerge::Decisions::count(Decision decision) const
{
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [&](const Page& page) { return page.decision == decision; }));
}

std::size_t DumpMerge::Decisions::countBlocks() const
{
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < pages.size(); ++i)
        blocks += i == 0 || pages[i].block != pages[i - 1].block ? 1 : 0;
    return blocks;
}

std::vector<std::size_t> DumpMerge::Decisions::takenFrom() const
{
    std::vector<std::size_t> counts(readCount, 0);
    for (const Page& page : pages)
        if (page.decision == Decision::edc || page.decision == Decision::majority)
            ++counts[page.source];
    return counts;
}

bool DumpMerge::Decisions::resolved() const
{
    return count(Decision::unresolved) == 0;
}

DumpMerge::Decisions DumpMerge::merge(const std::vector<XNandFlash*>& reads)
{
    if (reads.size() < fewestReads)
        throw InvalidArgumentException(sourceFile, __LINE__, tooFewReadsReason(reads.size()));
    Decisions decisions;
    decisions.readCount = reads.size();
    for (XFlashLayout::Block block = 0; block < reads[0]->getBlockCount(); ++block)
        if (blockDiffers(reads, block))
            mergeBlock(reads, block, decisions.pages);
    return decisions;
}

} // namespace Velarin
