#include "ChipMap.h"

#include "Exception.h"
#include "Text.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\ChipMap";

constexpr std::uint32_t blocksPerLine = 32;
// A line length that is a multiple of this keeps the groups aligned from line to line.
constexpr std::uint32_t blocksPerGroup = 8;

// --- Texts ------------------------------------------------------------------

std::string headingText()
{
    return "Block map, " + std::to_string(blocksPerLine) +
           " blocks a line, each line led by the number of its first block:";
}

const char* const legendHeadingText = "Legend (a block that is several of these shows the first):";

std::vector<ChipMap::Symbol> dumpLegend()
{
    return {{'!', "damaged read: a page fails its EDC check, or a mark of the console's is missing"},
            {'H', "remapped home block: a reserve block holds its data"},
            {'X', "bad block"},
            {'R', "file-system root"},
            {'r', "reserve block standing in for a home block"},
            {'f', "file data"},
            {'-', "erased"},
            {'.', "free, holding old data"},
            {'+', "other data: reserved, in no file, or no file system"}};
}

// '*' stands before 'A' and 'B' so that it can replace either once a block has pages of both
// kinds.
std::vector<ChipMap::Symbol> differencesLegend()
{
    return {{'?', "the EDC check does not tell which read is right"},
            {'*', "only A passes its EDC check in some pages, only B in others"},
            {'A', "only A passes its EDC check"},
            {'B', "only B passes its EDC check"},
            {'.', "the reads agree"}};
}

std::vector<ChipMap::Symbol> flashCheckLegend()
{
    return {{'N', "a new bad block of the chip"},
            {'W', "not flashed as the image has it"},
            {'M', "misread in the read-back"},
            {'.', "holds the image"}};
}

char flashCheckMark(FlashCheck::Meaning meaning)
{
    switch (meaning) {
    case FlashCheck::Meaning::newBadBlock:
        return 'N';
    case FlashCheck::Meaning::notHeld:
        return 'W';
    case FlashCheck::Meaning::misread:
        break;
    }
    return 'M';
}

// Ordered so that a block shows its least certain page: one unresolved page outweighs any number
// decided by the EDC check.
std::vector<ChipMap::Symbol> mergeLegend()
{
    return {{'!', "unresolved"},
            {'X', "bad block: its differing pages taken as most reads hold them"},
            {'M', "decided by majority"},
            {'D', "decided over pages that some reads dropped (blank)"},
            {'E', "decided by the EDC check"},
            {'.', "the reads agree"}};
}

std::string noSuchSymbolText(char mark)
{
    return std::string("the map has no symbol '") + mark + "'";
}

std::string blockOutOfRangeText(XFlashLayout::Block block, std::size_t blocks)
{
    return Text::block(block) + " is out of range (the map has " + std::to_string(blocks) + " blocks)";
}

bool isErased(const XNandFlash& image, XFlashLayout::Block block)
{
    return XFlashLayout::holdsOnly(image.getPage(block, 0), image.getBlockSize(), 0xFF);
}

// Without a default label, a compiler can warn when a new decision is not handled. A value that
// matches no case is shown as unresolved.
char mergeMark(DumpMerge::Decision decision)
{
    switch (decision) {
    case DumpMerge::Decision::edc:
        return 'E';
    case DumpMerge::Decision::majority:
        return 'M';
    case DumpMerge::Decision::dropout:
        return 'D';
    case DumpMerge::Decision::badBlock:
        return 'X';
    case DumpMerge::Decision::unresolved:
        break;
    }
    return '!';
}

} // namespace

// The legend must have at least one symbol, since its last one fills the map.
ChipMap::ChipMap(std::vector<Symbol> legend) : legend(std::move(legend))
{
    // The parameter hides the member and has been moved from, so the member has to be named
    // through this.
    marks.fill(this->legend.back().mark);
}

// A lower rank is a stronger symbol. A character outside the legend throws, so one kind of map
// cannot take another's symbols.
std::size_t ChipMap::rank(char mark) const
{
    for (std::size_t i = 0; i < legend.size(); ++i)
        if (legend[i].mark == mark)
            return i;
    throw InvalidArgumentException(sourceFile, __LINE__, noSuchSymbolText(mark));
}

void ChipMap::checkBlock(XFlashLayout::Block block) const
{
    if (block >= marks.size())
        throw InvalidArgumentException(sourceFile, __LINE__, blockOutOfRangeText(block, marks.size()));
}

// In a dump's map 'X' replaces 'f', as rank 2 is below 5, but a later 'f' leaves the 'X' alone. An
// equal symbol changes nothing. Both checks throw before the map is touched.
void ChipMap::mark(XFlashLayout::Block block, char mark)
{
    checkBlock(block);
    if (rank(mark) < rank(marks[block]))
        marks[block] = mark;
}

char ChipMap::at(XFlashLayout::Block block) const
{
    checkBlock(block);
    return marks[block];
}

std::string ChipMap::draw() const
{
    std::ostringstream text;
    text << headingText() << '\n';
    // Each line reads blocksPerLine marks without a further check, so the number of blocks must be
    // a multiple of it.
    for (std::uint32_t first = 0; first < marks.size(); first += blocksPerLine) {
        text << std::setw(4) << first << ' ';
        // A space goes before every eighth block except the first of a line, so the first gap
        // falls between blocks 7 and 8.
        for (XFlashLayout::Block block = first; block < first + blocksPerLine; ++block)
            text << (block != first && block % blocksPerGroup == 0 ? " " : "") << marks[block];
        text << '\n';
    }
    text << legendHeadingText << '\n';
    for (const Symbol& symbol : legend)
        text << "  " << symbol.mark << "  " << symbol.meaning << '\n';
    return text.str();
}

ChipMap ChipMap::ofDump(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                        const std::set<XFlashLayout::Block>& damagedBlocks)
{
    ChipMap map(dumpLegend());
    for (const XFlashLayout::Block block : damagedBlocks)
        map.mark(block, '!');
    for (XFlashLayout::Block block = 0; block < image.getBlockCount(); ++block)
        if (isErased(image, block))
            map.mark(block, '-');
    for (const XFlashLayout::Block block : fs.scan.badBlocks)
        map.mark(block, 'X');
    // Read without parsing, a dump shows no root.
    if (!fs.scan.rootBlock)
        return map;

    map.mark(*fs.scan.rootBlock, 'R');
    for (const auto& [home, reserve] : fs.scan.remaps) {
        map.mark(home, 'H');
        map.mark(reserve, 'r');
    }
    for (const XFlashLayout::FileRecord& file : fs.files)
        for (const XFlashLayout::Block block : file.chain)
            map.mark(block, 'f');
    for (XFlashLayout::Block block = 0; block < XNandFlash::blocks; ++block)
        if (XFlashLayout::isFreeEntry(fs.table[block]))
            map.mark(block, '.');
    return map;
}

ChipMap ChipMap::ofDifferences(const std::vector<PageDifference>& differences)
{
    ChipMap map(differencesLegend());
    // Pages of a block add up. If only A passes in the first page the block shows 'A'; if only B
    // passes in the next, the 'A' found there turns into '*', which later pages can raise only to
    // '?'.
    for (const PageDifference& difference : differences) {
        const XFlashLayout::Block block = difference.block;
        // Both reads passing or both failing gives no reason to prefer one of them.
        if (difference.firstPassesEdc == difference.secondPassesEdc)
            map.mark(block, '?');
        else if (map.at(block) == (difference.firstPassesEdc ? 'B' : 'A'))
            map.mark(block, '*');
        else
            map.mark(block, difference.firstPassesEdc ? 'A' : 'B');
    }
    return map;
}

ChipMap ChipMap::ofFlashCheck(const std::vector<FlashCheck::Difference>& differences)
{
    ChipMap map(flashCheckLegend());
    for (const FlashCheck::Difference& difference : differences)
        map.mark(difference.block, flashCheckMark(difference.meaning()));
    return map;
}

ChipMap ChipMap::ofMerge(const DumpMerge::Decisions& decisions)
{
    ChipMap map(mergeLegend());
    // A block with one page decided by the EDC check and one by majority shows 'M', whichever
    // comes first in the list.
    for (const DumpMerge::Page& page : decisions.pages)
        map.mark(page.block, mergeMark(page.decision));
    return map;
}

} // namespace Velarin
