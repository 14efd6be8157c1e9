#include "ChipMap.h"

#include "Exception.h"
#include "XFlashFileSystem.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\ChipMap";

constexpr std::uint32_t blocksPerLine = 32;
constexpr std::uint32_t blocksPerGroup = 8;

bool isErased(const XNandFlash& image, std::uint32_t block)
{
    const std::uint8_t* bytes = image.getPage(block, 0);
    return std::all_of(bytes, bytes + image.getBlockSize(), [](std::uint8_t byte) { return byte == 0xFF; });
}

char mergeMark(DumpMerge::Decision decision)
{
    switch (decision) {
    case DumpMerge::Decision::edc:
        return 'E';
    case DumpMerge::Decision::majority:
        return 'M';
    case DumpMerge::Decision::badBlock:
        return 'X';
    case DumpMerge::Decision::unresolved:
        break;
    }
    return '!';
}

} // namespace

ChipMap::ChipMap(std::vector<Symbol> legend) : legend(std::move(legend))
{
    marks.fill(this->legend.back().mark);
}

std::size_t ChipMap::rank(char mark) const
{
    for (std::size_t i = 0; i < legend.size(); ++i)
        if (legend[i].mark == mark)
            return i;
    throw InvalidArgumentException(sourceFile, __LINE__, std::string("the map has no symbol '") + mark + "'");
}

void ChipMap::checkBlock(std::uint32_t block) const
{
    if (block >= marks.size())
        throw InvalidArgumentException(sourceFile, __LINE__,
                                       "block " + std::to_string(block) + " is out of range (the map has " +
                                           std::to_string(marks.size()) + " blocks)");
}

void ChipMap::mark(std::uint32_t block, char mark)
{
    checkBlock(block);
    if (rank(mark) < rank(marks[block]))
        marks[block] = mark;
}

char ChipMap::at(std::uint32_t block) const
{
    checkBlock(block);
    return marks[block];
}

std::string ChipMap::draw() const
{
    std::ostringstream text;
    text << "Block map, " << blocksPerLine << " blocks a line, each line led by the number of its first block:\n";
    for (std::uint32_t first = 0; first < marks.size(); first += blocksPerLine) {
        text << std::setw(4) << first << ' ';
        for (std::uint32_t block = first; block < first + blocksPerLine; ++block)
            text << (block != first && block % blocksPerGroup == 0 ? " " : "") << marks[block];
        text << '\n';
    }
    text << "Legend (a block that is several of these shows the first):\n";
    for (const Symbol& symbol : legend)
        text << "  " << symbol.mark << "  " << symbol.meaning << '\n';
    return text.str();
}

ChipMap ChipMap::ofDump(XNandFlashUPtr& image)
{
    ChipMap map({{'H', "remapped home block: a reserve block holds its data"},
                 {'X', "bad block"},
                 {'R', "file-system root"},
                 {'r', "reserve block standing in for a home block"},
                 {'f', "file data"},
                 {'-', "erased"},
                 {'.', "free, holding old data"},
                 {'+', "other data: reserved, in no file, or no file system"}});
    for (std::uint32_t block = 0; block < image->getBlockCount(); ++block)
        if (isErased(*image, block))
            map.mark(block, '-');
    XFlashFileSystem scan(image, false);
    for (unsigned long block : scan.getBadBlocks())
        map.mark(static_cast<std::uint32_t>(block), 'X');
    image = scan.detachFlash();
    if (!XFlashFileSystem::holdsRoot(*image))
        return map;

    XFlashFileSystem fs(image, true);
    map.mark(static_cast<std::uint32_t>(fs.getRootBlock()), 'R');
    for (const auto& [home, reserve] : fs.getRemappedBlocks()) {
        map.mark(static_cast<std::uint32_t>(home), 'H');
        map.mark(static_cast<std::uint32_t>(reserve), 'r');
    }
    for (const XFlashFileSystem::DirectoryEntry& entry : fs.getDirectoryEntries())
        for (unsigned long block : fs.getChain(entry))
            map.mark(static_cast<std::uint32_t>(block), 'f');
    for (std::uint32_t block = 0; block < XNandFlash::blocks; ++block)
        if (XFlashFileSystem::isFreeEntry(fs.getTableEntry(block)))
            map.mark(block, '.');
    image = fs.detachFlash();
    return map;
}

ChipMap ChipMap::ofDifferences(const std::vector<PageDifference>& differences)
{
    ChipMap map({{'?', "the EDC check does not tell which read is right"},
                 {'*', "only A passes its EDC check in some pages, only B in others"},
                 {'A', "only A passes its EDC check"},
                 {'B', "only B passes its EDC check"},
                 {'.', "the reads agree"}});
    for (const PageDifference& difference : differences) {
        const std::uint32_t block = difference.block;
        if (difference.firstPassesEdc == difference.secondPassesEdc)
            map.mark(block, '?');
        else if (map.at(block) == (difference.firstPassesEdc ? 'B' : 'A'))
            map.mark(block, '*');
        else
            map.mark(block, difference.firstPassesEdc ? 'A' : 'B');
    }
    return map;
}

ChipMap ChipMap::ofMerge(const DumpMerge::Result& result)
{
    ChipMap map({{'!', "unresolved"},
                 {'X', "bad block: its differences ignored, taken from read 1"},
                 {'M', "decided by majority"},
                 {'E', "decided by the EDC check"},
                 {'.', "the reads agree"}});
    for (const DumpMerge::Page& page : result.pages)
        map.mark(page.block, mergeMark(page.decision));
    return map;
}

} // namespace Velarin
