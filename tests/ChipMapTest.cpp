// The block map: its layout, the precedence of its symbols, and what the
// comparison and merge maps show for each kind of block.
#include "ChipMap.h"

#include <gtest/gtest.h>

namespace Velarin {
namespace {

TEST(ChipMap, DrawsThirtyTwoBlocksALineAndKeepsTheSymbolListedFirst)
{
    ChipMap map({{'a', "first"}, {'b', "second"}, {'.', "neither"}});
    map.mark(0, 'b');
    map.mark(0, 'a');
    map.mark(1, 'a');
    map.mark(1, 'b');
    map.mark(31, 'b');
    map.mark(32, 'b');
    map.mark(1023, 'a');
    const std::string drawn = map.draw();
    const std::string empty = " ........ ........ ........ ........\n";
    EXPECT_EQ(drawn.substr(0, drawn.find("  64 ")),
              "Block map, 32 blocks a line, each line led by the number of its first block:\n"
              "   0 aa...... ........ ........ .......b\n"
              "  32 b....... ........ ........ ........\n");
    EXPECT_EQ(drawn.substr(drawn.find(" 960 ")), " 960" + empty + " 992 ........ ........ ........ .......a\n"
                                                 "Legend (a block that is several of these shows the first):\n"
                                                 "  a  first\n"
                                                 "  b  second\n"
                                                 "  .  neither\n");
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1 + 32 + 4);
    EXPECT_THROW(map.mark(1024, 'a'), InvalidArgumentException);
    EXPECT_THROW(map.mark(5, 'z'), InvalidArgumentException);
}

TEST(ChipMap, ComparisonShowsWhichReadToTrustInEachBlock)
{
    const ChipMap map = ChipMap::ofDifferences({
        {3, 0, true, false, true, false},  // A alone passes
        {3, 1, true, false, false, true},  // B alone passes: the block is mixed
        {4, 0, true, false, true, false},
        {4, 1, false, true, true, true},   // both pass: the EDC check cannot tell
        {5, 2, true, true, false, true},
        {6, 2, true, true, false, false},  // neither passes
    });
    EXPECT_EQ(std::string({map.at(2), map.at(3), map.at(4), map.at(5), map.at(6)}), ".*?B?");
}

} // namespace
} // namespace Velarin
