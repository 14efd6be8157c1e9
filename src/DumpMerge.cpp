/*
 * Merges several reads of one chip page by page, and measures how far the reads agree.
 * DumpMerge::merge() skips the blocks that are alike in all reads; in the others it numbers the
 * distinct contents of each page, chooses one by rules, and writes it into the first read, which
 * is both input and result. DumpMerge::compare() uses the same numbering over the whole chip and
 * changes no read, so it has to run before merge() to judge the first read as it was read. Page
 * and block sizes are taken from the first read alone, so all reads must share its layout.
 */
#include "DumpMerge.h"

#include "Exception.h"
#include "PageSpare.h"
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\DumpMerge";

constexpr std::size_t fewestReads = 2;

// The unresolved pages listed one by one; a screen holds them with the
// lines around them, and the map shows the rest.
constexpr std::size_t listedPages = 20;

// --- What a merge tells its user ----------------------------------------------

// "read 2", "reads 1 and 3", "reads 1, 2 and 4", counted from 1.
std::string readList(const std::vector<std::size_t>& reads)
{
    return (reads.size() == 1 ? "read " : "reads ") +
           Text::joined(reads, [](std::size_t read) { return std::to_string(read + 1); });
}

std::string tooFewReadsReason(std::size_t reads)
{
    return "a merge takes two reads at least, got " + std::to_string(reads);
}

// "reads 1 and 3 fail their EDC check; read 2 passes its EDC check; read 4 is blank".
std::string describeContents(const DumpMerge::Page& page)
{
    std::string text;
    for (std::size_t content = 0; content < page.sameAs.size(); ++content) {
        // A content is told once, at the first read that holds it. With `sameAs` {0, 1, 0, 3} the
        // groups are reads 1 and 3, then read 2, then read 4; index 2 is passed over.
        if (page.sameAs[content] != content)
            continue;
        std::vector<std::size_t> holders;
        for (std::size_t read = 0; read < page.sameAs.size(); ++read)
            if (page.sameAs[read] == content)
                holders.push_back(read);
        const bool one = holders.size() == 1;
        // Blank is tested before the EDC, so a blank page is called blank whatever its check says.
        text += (text.empty() ? "" : "; ") + readList(holders) +
                (page.blank[content]       ? (one ? " is blank" : " are blank")
                 : page.passesEdc[content] ? (one ? " passes its EDC check" : " pass their EDC check")
                                           : (one ? " fails its EDC check" : " fail their EDC check"));
    }
    return text;
}

// "3 pages in 2 blocks".
std::string pagesInBlocks(std::size_t pages, std::size_t blocks)
{
    return Text::counted(pages, "page", "pages") + " in " + Text::counted(blocks, "block", "blocks");
}

std::string moreUnresolved(std::size_t pages, std::size_t blocks)
{
    return "...and " + Text::counted(pages, "more page", "more pages") + " in " +
           Text::counted(blocks, "block", "blocks") + ": the map shows them.\n";
}

} // namespace

std::string describeDecisions(const DumpMerge::Decisions& decisions)
{
    std::string text = Text::counted(decisions.pages.size(), "page differs", "pages differ") + " in " +
                       Text::counted(decisions.countBlocks(), "block", "blocks") + ".\n";
    text += "Decided by the EDC check: " + Text::grouped(decisions.count(DumpMerge::Decision::edc)) + "\n";
    text += "Decided over dropped pages (blank in some reads): " +
            Text::grouped(decisions.count(DumpMerge::Decision::dropout)) + "\n";
    text += "Decided by majority: " + Text::grouped(decisions.count(DumpMerge::Decision::majority)) + "\n";
    text += "In bad blocks, taken as most reads hold them: " +
            Text::grouped(decisions.count(DumpMerge::Decision::badBlock)) + "\n";
    // Unresolved pages count in the first line of the text but for no read here, so these numbers
    // can add up to less than it.
    text += "Decided pages taken from each read:";
    const std::vector<std::size_t> takenFrom = decisions.takenFrom();
    for (std::size_t read = 0; read < takenFrom.size(); ++read)
        text += (read == 0 ? " read " : ", read ") + std::to_string(read + 1) + ": " + Text::grouped(takenFrom[read]);
    return text + "\n";
}

std::string describeUnresolved(const DumpMerge::Decisions& decisions)
{
    const std::size_t pages = decisions.count(DumpMerge::Decision::unresolved);
    const std::size_t blocks = decisions.countBlocks(DumpMerge::Decision::unresolved);
    std::string text = pagesInBlocks(pages, blocks) + (pages == 1 ? " is" : " are") +
                       " unresolved; reads named together hold the same bytes there:\n";
    std::size_t listed = 0;
    std::size_t listedBlocks = 0;
    // Starts empty and not at 0, so that block 0 gets its heading too.
    std::optional<XFlashLayout::Block> block;
    for (const DumpMerge::Page& page : decisions.pages) {
        if (page.decision != DumpMerge::Decision::unresolved)
            continue;
        // Tested before the heading is written, so no heading stands without a page below it.
        // Exactly 20 unresolved pages end the loop with no closing line. With 25 pages in 4 blocks
        // and the 21st still in the third block, the closing line tells of 5 more pages in 4 - 3 +
        // 1 = 2 blocks.
        if (listed == listedPages) {
            // A block listed in part counts among the blocks left to the map.
            const std::size_t cutBlocks = page.block == block ? 1 : 0;
            return text + moreUnresolved(pages - listed, blocks - listedBlocks + cutBlocks);
        }
        if (page.block != block) {
            text += "Block " + std::to_string(page.block) + ":\n";
            block = page.block;
            ++listedBlocks;
        }
        text += "  page " + std::to_string(page.page) + ": " + describeContents(page) + "\n";
        ++listed;
    }
    return text;
}

namespace {

// --- Merging -------------------------------------------------------------------

std::uint8_t page0Marker(const XNandFlash& image, XFlashLayout::Block block)
{
    return PageSpare::getBadBlockMarker(image.getPage(block, 0));
}

// Every byte 0xFF, as erasing leaves a page, or every byte 0x00: what a
// reader returns for a page it dropped.
bool isBlank(const std::uint8_t* page, std::size_t size)
{
    return XFlashLayout::blankAs(page, size).has_value();
}

// A flaky reader misreads a bit or a few of a page; a programmed page
// differs from an erased one in far more, its spare alone holding the
// block id, the sequence number and the EDC.
constexpr unsigned misreadBitsOfAnErasedPage = 8;

// Not blank, but within a few bits of an erased page: an erased page misread.
bool isNearlyErased(const std::uint8_t* page, std::size_t size)
{
    // Counts the zero bits: `bits &= bits - 1` drops the lowest set bit of the inverted byte, so
    // 0xF6, inverted 0x09, takes two rounds. Counting stops after the byte that passes the limit.
    // A count of 0 is a fully erased page, which is blank and not nearly erased.
    unsigned clearedBits = 0;
    for (std::size_t at = 0; at < size && clearedBits <= misreadBitsOfAnErasedPage; ++at)
        for (std::uint8_t bits = static_cast<std::uint8_t>(~page[at]); bits != 0; bits &= bits - 1)
            ++clearedBits;
    return clearedBits != 0 && clearedBits <= misreadBitsOfAnErasedPage;
}

// Numbers the reads' contents of one page (each read gets the first read
// holding the same bytes) and checks the EDC, and whether it is blank or
// programmed, once for each content. False when every read holds the same page.
bool compareContents(const std::vector<XNandFlash*>& reads, XFlashLayout::Block block, std::uint32_t page,
                     DumpMerge::Page& found)
{
    const std::size_t pageSize = reads[0]->getPageSize();
    // Every vector is filled afresh, so a caller may pass the same `found` for page after page, as
    // compare() does.
    found.sameAs.assign(reads.size(), 0);
    found.passesEdc.assign(reads.size(), false);
    found.blank.assign(reads.size(), false);
    found.programmed.assign(reads.size(), false);
    bool differ = false;
    for (std::size_t read = 0; read < reads.size(); ++read) {
        const std::uint8_t* bytes = reads[read]->getPage(block, page);
        // The search goes upwards and ends at the read itself at the latest, so a content's number
        // is always its first holder. Contents A, B, A give `sameAs` {0, 1, 0}.
        std::size_t first = 0;
        while (first < read && std::memcmp(reads[first]->getPage(block, page), bytes, pageSize) != 0)
            ++first;
        found.sameAs[read] = first;
        // Read 0 is always numbered 0, so any other number means that some read differs from it.
        differ = differ || first != 0;
        // A repeated content copies the results of its first holder, which has a lower index and
        // is already filled in. The EDC is thus computed once for each content.
        found.passesEdc[read] = first == read ? PageSpare::hasValidEdc(bytes) : found.passesEdc[first];
        found.blank[read] = first == read ? isBlank(bytes, pageSize) : found.blank[first];
        found.programmed[read] = first == read ? !found.blank[read] && !isNearlyErased(bytes, pageSize)
                                               : found.programmed[first];
    }
    return differ;
}

// For each content (numbered by its first read), how many reads hold it.
std::vector<std::size_t> countHolders(const DumpMerge::Page& page)
{
    // Indexes that are not a first holder stay 0: `sameAs` {0, 1, 0} gives {2, 1, 0}. The sum is
    // the number of reads.
    std::vector<std::size_t> holders(page.sameAs.size(), 0);
    for (std::size_t content : page.sameAs)
        ++holders[content];
    return holders;
}

// Decides a page the reads differ in by rules 1 to 3; sets the source when decided.
DumpMerge::Decision decide(DumpMerge::Page& page)
{
    const std::size_t readCount = page.sameAs.size();
    const std::vector<std::size_t> holders = countHolders(page);
    // The loops below run over read indexes, and an index that only repeats an earlier content
    // must not be taken for a content of its own.
    const auto held = [&](std::size_t content) { return holders[content] != 0; };
    bool programmedPasses = false;
    bool programmedFails = false;
    bool programmedMajority = false;
    for (std::size_t content = 0; content < readCount; ++content) {
        const bool programmed = held(content) && page.programmed[content];
        programmedPasses = programmedPasses || (programmed && page.passesEdc[content]);
        programmedFails = programmedFails || (programmed && !page.passesEdc[content]);
        // More than half of all reads, blank ones included: 2 of 3 is enough, 2 of 4 is not.
        programmedMajority = programmedMajority || (programmed && 2 * holders[content] > readCount);
    }
    // Rule 1: next to a programmed content that passes, or that most reads
    // hold, blank contents are dropouts.
    const bool blanksDropped = programmedPasses || programmedMajority;
    // Blank contents lose their vote only when rule 1 holds. If all programmed contents fail and
    // none has a majority, blanks vote like the others.
    const auto votes = [&](std::size_t content) {
        return held(content) && !(blanksDropped && page.blank[content]);
    };
    // `voters` counts reads, while `passing` counts distinct contents: two reads with the same
    // valid page add 2 to the first and 1 to the second.
    std::size_t voters = 0;
    std::size_t passing = 0;
    std::size_t passingContent = 0;
    for (std::size_t content = 0; content < readCount; ++content) {
        if (!votes(content))
            continue;
        voters += holders[content];
        if (page.passesEdc[content]) {
            ++passing;
            passingContent = content;
        }
    }
    // Rule 2, but for a blank page against a programmed page misread: the
    // blank page may be that page dropped.
    if (passing == 1 && !(page.blank[passingContent] && programmedFails)) {
        // One valid content wins even when outnumbered: a valid page against two reads of the same
        // failing one is taken, as `edc`. Fewer voters than reads means blanks were set aside, so
        // a valid page against two blank reads is a `dropout`. A nearly erased page is neither
        // blank nor programmed, so it does not keep a blank page that passes from winning here.
        page.source = passingContent;
        return voters < readCount ? DumpMerge::Decision::dropout : DumpMerge::Decision::edc;
    }
    // Rule 3 asks for more than half of the voters, which one content at most can have, so the
    // order of the loop does not matter. A failing content cannot outvote a passing one. Of three
    // reads holding valid pages P, P and Q, P wins; two reads with different valid pages stay
    // unresolved, as 2 * 1 is not above 2.
    for (std::size_t content = 0; content < readCount; ++content)
        if (votes(content) && 2 * holders[content] > voters && (page.passesEdc[content] || passing == 0)) {
            page.source = content;
            return DumpMerge::Decision::majority;
        }
    // `source` keeps the 0 it was made with, so the first read's bytes stay in the merged image.
    return DumpMerge::Decision::unresolved;
}

// A page of a bad block: the content most reads hold, the earliest read's on a tie.
DumpMerge::Decision takeMostHeld(DumpMerge::Page& page)
{
    const std::vector<std::size_t> holders = countHolders(page);
    // max_element returns the first of equal maxima, which makes the earliest read win a tie:
    // holders {1, 2, 0, 2, 0} give source 1.
    page.source = static_cast<std::size_t>(std::max_element(holders.begin(), holders.end()) - holders.begin());
    return DumpMerge::Decision::badBlock;
}

bool blockDiffers(const std::vector<XNandFlash*>& reads, XFlashLayout::Block block)
{
    // Comparing with read 0 is enough: if every read equals it, they all equal each other.
    for (std::size_t read = 1; read < reads.size(); ++read)
        if (std::memcmp(reads[0]->getBlock(block), reads[read]->getBlock(block), reads[0]->getBlockSize()) != 0)
            return true;
    return false;
}

// Merges one block into the first read, appending its differing pages.
void mergeBlock(const std::vector<XNandFlash*>& reads, XFlashLayout::Block block, std::vector<DumpMerge::Page>& pages)
{
    // This is the first read itself, not a copy. Each page is compared in full before it is
    // overwritten, and no page's contents are compared again later, so writing in place does not
    // disturb the votes.
    XNandFlash& merged = *reads[0];
    // Known only once page 0 has been handled, so page 0 itself goes through the usual rules first
    // and the pages must be taken in order.
    bool badBlock = false;
    for (std::uint32_t page = 0; page < merged.getPagesPerBlock(); ++page) {
        DumpMerge::Page found{block, page, DumpMerge::Decision::unresolved, 0, {}, {}, {}, {}};
        const bool differ = compareContents(reads, block, page, found);
        if (differ) {
            found.decision = badBlock ? takeMostHeld(found) : decide(found);
            // Page 0 may stay unresolved although every read shows the bad block marker in it. The
            // reads then agree that the block is bad, and the page is taken as most of them hold
            // it.
            if (found.decision == DumpMerge::Decision::unresolved && page == 0 &&
                std::all_of(reads.begin(), reads.end(),
                            [&](const XNandFlash* read) { return page0Marker(*read, block) == PageSpare::badBlockMarker; }))
                found.decision = takeMostHeld(found);
            // Source 0 is already in place; this also leaves unresolved pages as the first read
            // has them.
            if (found.source != 0)
                std::memcpy(merged.getPage(block, page), reads[found.source]->getPage(block, page),
                            merged.getPageSize());
            pages.push_back(found);
        }
        // Runs after the copy, so the marker is that of the page 0 chosen, not of the one the
        // first read held. If page 0 is unresolved, the block is not treated as bad and its other
        // pages must pass the stricter rules. pages.back() is this page, as it was appended just
        // above whenever the reads differ.
        if (page == 0)
            badBlock = (!differ || pages.back().decision != DumpMerge::Decision::unresolved) &&
                       page0Marker(merged, block) == PageSpare::badBlockMarker;
    }
}

// --- Comparing over the whole chip ----------------------------------------------

// A page of a read that is programmed and passes its EDC check.
bool holdsData(const DumpMerge::Page& page, std::size_t read)
{
    return page.programmed[read] && page.passesEdc[read];
}

// Whether a read other than `read` holds data in the page.
bool dataInOthers(const DumpMerge::Page& page, std::size_t read)
{
    for (std::size_t other = 0; other < page.sameAs.size(); ++other)
        if (other != read && holdsData(page, other))
            return true;
    return false;
}

void comparePair(const DumpMerge::Page& page, DumpMerge::ReadPair& pair)
{
    // Side 0 is the pair's first read and side 1 its second, the order in which `data` and
    // `lacking` are indexed.
    const std::size_t reads[2] = {pair.first, pair.second};
    const bool differ = page.sameAs[pair.first] != page.sameAs[pair.second];
    pair.differing += differ ? 1 : 0;
    for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t other = reads[1 - side];
        if (!holdsData(page, reads[side]))
            continue;
        ++pair.data[side];
        // Counts data that the other read lacks: it is blank there, or holds other valid data. A
        // page that differs but is neither blank nor valid is left out, since it may be the same
        // data misread.
        pair.lacking[side] += differ && (page.blank[other] || holdsData(page, other)) ? 1 : 0;
    }
}

} // namespace

std::size_t DumpMerge::Decisions::count(Decision decision) const
{
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [&](const Page& page) { return page.decision == decision; }));
}

// Counts each change of block along the list, so pages of one block must stand together, as
// merge() appends them: blocks 3, 3, 7 count as 2, but 3, 7, 3 would count as 3.
std::size_t DumpMerge::Decisions::countBlocks(std::optional<Decision> decision) const
{
    std::size_t blocks = 0;
    std::optional<XFlashLayout::Block> last;
    for (const Page& page : pages)
        if ((!decision || page.decision == *decision) && page.block != last) {
            last = page.block;
            ++blocks;
        }
    return blocks;
}

std::vector<std::size_t> DumpMerge::Decisions::takenFrom() const
{
    std::vector<std::size_t> counts(readCount, 0);
    // Unresolved pages are left out because their source of 0 is no choice and would credit the
    // first read.
    for (const Page& page : pages)
        if (page.decision != Decision::unresolved)
            ++counts[page.source];
    return counts;
}

bool DumpMerge::Decisions::resolved() const
{
    return count(Decision::unresolved) == 0;
}

bool DumpMerge::ReadPair::differentChips() const
{
    // Both reads must lack more than half of the other's data. One side alone is not enough: a
    // read with many dropped pages lacks much, while most of what it does hold may still be in the
    // other. A read without data gives 0 > 0, which is false.
    return 2 * lacking[0] > data[0] && 2 * lacking[1] > data[1];
}

std::optional<std::size_t> DumpMerge::Agreement::otherChip() const
{
    // With two reads, a differing pair would fit either of them as the odd one.
    if (readCount <= fewestReads)
        return std::nullopt;
    // Every pair must fit: those with the odd read differ and those without it do not. Of reads 0,
    // 1 and 2, if pairs (0, 1) and (1, 2) differ and (0, 2) does not, the answer is 1. If all
    // three pairs differ, no read fits. With three reads or more, two candidates cannot both fit.
    for (std::size_t odd = 0; odd < readCount; ++odd)
        if (std::all_of(pairs.begin(), pairs.end(), [&](const ReadPair& pair) {
                return pair.differentChips() == (pair.first == odd || pair.second == odd);
            }))
            return odd;
    return std::nullopt;
}

std::optional<DumpMerge::ReadPair> DumpMerge::Agreement::firstOfDifferentChips() const
{
    const auto found =
        std::find_if(pairs.begin(), pairs.end(), [](const ReadPair& pair) { return pair.differentChips(); });
    return found == pairs.end() ? std::nullopt : std::optional<ReadPair>(*found);
}

bool DumpMerge::Agreement::holdsLittle(std::size_t read) const
{
    // False for a read whose others hold no data, as 0 is not above 0.
    return 2 * blankOfOthersData[read] > othersData[read];
}

std::vector<std::size_t> DumpMerge::Agreement::readsHoldingLittle() const
{
    std::vector<std::size_t> found;
    for (std::size_t read = 0; read < readCount; ++read)
        if (holdsLittle(read))
            found.push_back(read);
    return found;
}

// Looks for a single read whose pages are mostly its own. Two such reads give no answer, which is
// always so for two reads that differ in most pages, since each differing page is then unique to
// both.
std::optional<std::size_t> DumpMerge::Agreement::outlier() const
{
    std::optional<std::size_t> found;
    for (std::size_t read = 0; read < readCount; ++read) {
        if (2 * unique[read] <= pagesCompared)
            continue;
        if (found)
            return std::nullopt;
        found = read;
    }
    // A read that is blank where the others hold data is not named an outlier;
    // readsHoldingLittle() tells of it.
    return found && holdsLittle(*found) ? std::nullopt : found;
}

DumpMerge::Agreement DumpMerge::compare(const std::vector<XNandFlash*>& reads)
{
    if (reads.size() < fewestReads)
        throw InvalidArgumentException(sourceFile, __LINE__, tooFewReadsReason(reads.size()));
    Agreement agreement;
    agreement.readCount = reads.size();
    agreement.unique.assign(reads.size(), 0);
    agreement.othersData.assign(reads.size(), 0);
    agreement.blankOfOthersData.assign(reads.size(), 0);
    // Each pair is made once, the lower read first, and firstOfDifferentChips() returns the
    // earliest in this order.
    for (std::size_t first = 0; first < reads.size(); ++first)
        for (std::size_t second = first + 1; second < reads.size(); ++second)
            agreement.pairs.push_back({first, second});
    // Reused for every page. Its block and page stay 0, since only the contents are looked at.
    Page found{0, 0, Decision::unresolved, 0, {}, {}, {}, {}};
    for (XFlashLayout::Block block = 0; block < reads[0]->getBlockCount(); ++block)
        for (std::uint32_t page = 0; page < reads[0]->getPagesPerBlock(); ++page) {
            const bool differ = compareContents(reads, block, page, found);
            // Pages that are blank alike in all reads are not compared, or a mostly empty chip
            // would hide how much the reads differ. Pages blank in different ways, 0xFF in one
            // read and 0x00 in another, do count.
            if (!differ && found.blank[0])
                continue;
            agreement.pagesCompared += 1;
            const std::vector<std::size_t> holders = countHolders(found);
            for (std::size_t read = 0; read < reads.size(); ++read) {
                // A content with one holder is that read's own: for contents A, B, A, only read 1
                // gains.
                agreement.unique[read] += holders[found.sameAs[read]] == 1 ? 1 : 0;
                if (dataInOthers(found, read)) {
                    ++agreement.othersData[read];
                    agreement.blankOfOthersData[read] += found.blank[read] ? 1 : 0;
                }
            }
            for (ReadPair& pair : agreement.pairs)
                comparePair(found, pair);
        }
    return agreement;
}

DumpMerge::Decisions DumpMerge::merge(const std::vector<XNandFlash*>& reads)
{
    if (reads.size() < fewestReads)
        throw InvalidArgumentException(sourceFile, __LINE__, tooFewReadsReason(reads.size()));
    Decisions decisions;
    decisions.readCount = reads.size();
    // Going up by block, and by page inside mergeBlock(), leaves `pages` in the order that
    // countBlocks() and describeUnresolved() rely on. Blocks alike in all reads add nothing to it.
    for (XFlashLayout::Block block = 0; block < reads[0]->getBlockCount(); ++block)
        if (blockDiffers(reads, block))
            mergeBlock(reads, block, decisions.pages);
    return decisions;
}

} // namespace Velarin
