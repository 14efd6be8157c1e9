// A map of a chip's 1024 blocks for a terminal: a heading, one character a
// block, 32 blocks a line in groups of eight, each line led by the number of
// its first block, then a legend with one symbol a line. Plain ASCII only, so that it reads alike in
// any terminal and in the Windows console.
//
// The legend lists its symbols in order of precedence: a block that is
// several things shows the one listed first, and every block starts as the
// last. One drawing serves every view: what each block of a dump holds,
// where two reads differ, where a flashed chip differs from its image, and
// which blocks a merge had to decide.
#pragma once

#include "DumpComparison.h"
#include "DumpMerge.h"
#include "FlashCheck.h"
#include "NandFlash.h"
#include "XFlashLayout.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Velarin {

class ChipMap {
public:
    struct Symbol {
        char mark;
        const char* meaning;
    };

    // `legend` holds one symbol at least.
    explicit ChipMap(std::vector<Symbol> legend);

    // Shows `mark`, one of the legend's, at `block` unless the block shows
    // one listed before it. A block number from 1024 on or a mark not in the
    // legend throws InvalidArgumentException.
    void mark(XFlashLayout::Block block, char mark);
    char at(XFlashLayout::Block block) const;
    // The map and its legend, each line ending in a line break.
    std::string draw() const;

    // What each block of a dump holds: ! damaged, one of `damagedBlocks`,
    // H remapped home block, X bad block, R file-system root, r reserve
    // block standing in for a home block, f file data, - erased, . free but
    // not erased, + other data. `fs` is the dump as its caller read it: in
    // full for a dump with a root, else only for its bad blocks, and then
    // only they are marked.
    static ChipMap ofDump(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                          const std::set<XFlashLayout::Block>& damagedBlocks);
    // Where two reads differ: ? the EDC check does not tell which read is
    // right in some page, * A is right in some pages and B in others, A only
    // A passes its EDC check, B only B, . the reads agree.
    static ChipMap ofDifferences(const std::vector<PageDifference>& differences);
    // Where a flashed chip's read-back differs from its image: N a new bad
    // block, W not flashed as the image has it, M misread, . holds the image.
    static ChipMap ofFlashCheck(const std::vector<FlashCheck::Difference>& differences);
    // What a merge decided: ! some page is unresolved, X bad block whose
    // differing pages were taken as most reads hold them, M decided by
    // majority, D decided over dropped pages, E decided by the EDC check,
    // . the reads agree.
    static ChipMap ofMerge(const DumpMerge::Decisions& decisions);

private:
    void checkBlock(XFlashLayout::Block block) const;
    std::size_t rank(char mark) const;

    std::vector<Symbol> legend;
    std::array<char, XNandFlash::blocks> marks;
};

} // namespace Velarin
