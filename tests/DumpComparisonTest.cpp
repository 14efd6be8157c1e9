// Comparing two reads of a chip page by page, and what the comparison tells
// its user: which part of each page differs, which read passes its EDC check
// there, runs of pages told alike, and which read to use.
#include "DumpComparison.h"

#include "support/ReadFaults.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velarin {
namespace {

using namespace Testing;
using namespace ReadFaults;

// "12:3 data spare; A B": the page, the parts that differ and the reads
// that pass their EDC check there.
std::string told(const PageDifference& difference)
{
    const std::string passing =
        std::string(difference.firstPassesEdc ? " A" : "") + (difference.secondPassesEdc ? " B" : "");
    return std::to_string(difference.block) + ":" + std::to_string(difference.page) +
           (difference.dataDiffers ? " data" : "") + (difference.spareDiffers ? " spare" : "") + ";" +
           (passing.empty() ? " none" : passing);
}

std::vector<std::string> differences(const Fault& first, const Fault& second)
{
    XNandFlashUPtr a = Scenarios::console().build();
    XNandFlashUPtr b = Scenarios::console().build();
    first(*a);
    second(*b);
    std::vector<std::string> found;
    for (const PageDifference& difference : compareDumps(*a, *b))
        found.push_back(told(difference));
    return found;
}

// A misread byte of the spare area: its EDC check fails.
constexpr std::uint32_t spareByte = XNandFlash::dataBytesInPage + 8;

TEST(DumpComparison, TellsWhatDiffersInEachPageAndWhichReadPassesItsEdcCheck)
{
    const struct {
        const char* name;
        Fault first;
        Fault second;
        std::vector<std::string> found;
    } cases[] = {
        {"identical", intact, intact, {}},
        {"data misread in B", intact, misreadBit(11, 4, 100), {"11:4 data; A"}},
        {"data misread in A", misreadBit(11, 4, 100), intact, {"11:4 data; B"}},
        {"data misread in both", misreadBit(11, 4, 100), misreadBit(11, 4, 101), {"11:4 data; none"}},
        {"spare misread", intact, misreadBit(20, 5, spareByte), {"20:5 spare; A"}},
        // Only the bad-block marker and the EDC that covers it differ.
        {"spare read otherwise", intact, markedBad(100), {"100:0 spare; A B"}},
        {"page read otherwise", otherValidPage(12, 7), intact, {"12:7 data spare; A B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(differences(c.first, c.second), c.found);
    }
}

// The first and last pages of the chip and of a block count like any other,
// and the order is the chip's whatever order the reads went wrong in.
TEST(DumpComparison, ListsDifferingPagesInBlockAndPageOrder)
{
    const Fault wrongEverywhere =
        both(both(otherValidPage(1023, 31), misreadBit(20, 0, 1)), both(misreadBit(10, 31, 1), misreadBit(0, 0, 1)));
    EXPECT_EQ(differences(intact, wrongEverywhere),
              (std::vector<std::string>{"0:0 data; A", "10:31 data; A", "20:0 data; A", "1023:31 data spare; A B"}));
}

// Differing pages by which read passes its EDC check there.
PageDifference onlyA(XFlashLayout::Block block, std::uint32_t page)
{
    return {block, page, true, false, true, false};
}

PageDifference onlyB(XFlashLayout::Block block, std::uint32_t page)
{
    return {block, page, true, false, false, true};
}

PageDifference bothPass(XFlashLayout::Block block, std::uint32_t page)
{
    return {block, page, true, true, true, true};
}

PageDifference neitherPasses(XFlashLayout::Block block, std::uint32_t page)
{
    return {block, page, false, true, false, false};
}

TEST(DumpComparison, TellsRunsOfPagesThatDifferAlikeOnOneLine)
{
    const std::vector<PageDifference> differences = {
        onlyA(3, 2),
        onlyA(3, 3),
        {3, 4, false, true, true, false}, // the same EDC outcome in another part
        onlyA(3, 5),                      // alike with pages 2-3, but not next to them
        onlyA(3, 7),
        bothPass(3, 30),
        bothPass(4, 31), // alike with page 30 of block 3 and next in number, but in another block
        onlyB(9, 0),
        onlyA(9, 1), // the same parts as page 0, another EDC outcome
        neitherPasses(12, 0),
    };
    EXPECT_EQ(describeDifferences(differences),
              "Block 3:\n"
              "  pages 2-3: data differs; only A passes its EDC check\n"
              "  page 4: spare differs; only A passes its EDC check\n"
              "  page 5: data differs; only A passes its EDC check\n"
              "  page 7: data differs; only A passes its EDC check\n"
              "  page 30: data and spare differ; both pass their EDC check\n"
              "Block 4:\n"
              "  page 31: data and spare differ; both pass their EDC check\n"
              "Block 9:\n"
              "  page 0: data differs; only B passes its EDC check\n"
              "  page 1: data differs; only A passes its EDC check\n"
              "Block 12:\n"
              "  page 0: spare differs; neither passes its EDC check\n"
              "10 pages differ in 4 blocks (only A passes its EDC check in 6, only B in 1).\n"
              "Use neither as it is: read the chip again, or rebuild one dump from the reads with velarin-cli "
              "merge.\n");
}

std::vector<PageDifference> wholeBlocks(XFlashLayout::Block first, XFlashLayout::Block last)
{
    std::vector<PageDifference> differences;
    for (XFlashLayout::Block block = first; block <= last; ++block)
        for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page)
            differences.push_back(onlyA(block, page));
    return differences;
}

// The text from the summary on.
std::string verdict(const std::string& description)
{
    return description.substr(description.find("\n", description.rfind("\n  ") + 1) + 1);
}

TEST(DumpComparison, AdvisesTheReadThatPassesItsEdcCheckWhereverTheReadsDiffer)
{
    const std::string useA = "Use A: it passes its EDC check on every page where the reads differ; a third read that "
                             "matches A makes sure.\n";
    const std::string useNeither = "Use neither as it is: read the chip again, or rebuild one dump from the reads "
                                   "with velarin-cli merge.\n";
    const struct {
        const char* name;
        std::vector<PageDifference> differences;
        std::string verdict;
    } cases[] = {
        {"A alone passes",
         {onlyA(3, 1), onlyA(8, 0)},
         "2 pages differ in 2 blocks (only A passes its EDC check in 2, only B in 0).\n" + useA},
        {"B alone passes",
         {onlyB(3, 1)},
         "1 page differs in 1 block (only A passes its EDC check in 0, only B in 1).\nUse B: it passes its EDC check "
         "on every page where the reads differ; a third read that matches B makes sure.\n"},
        {"each passes somewhere",
         {onlyA(3, 1), onlyB(3, 2)},
         "2 pages differ in 1 block (only A passes its EDC check in 1, only B in 1).\n" + useNeither},
        {"both pass somewhere",
         {onlyA(3, 1), bothPass(5, 0)},
         "2 pages differ in 2 blocks (only A passes its EDC check in 1, only B in 0).\n" + useNeither},
        {"neither passes somewhere",
         {neitherPasses(3, 1), onlyB(5, 0)},
         "2 pages differ in 2 blocks (only A passes its EDC check in 0, only B in 1).\n" + useNeither},
        {"many blocks",
         wholeBlocks(100, 139),
         "1,280 pages differ in 40 blocks (only A passes its EDC check in 1,280, only B in 0).\n" + useA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(describeDifferences(c.differences)), c.verdict);
    }
}

} // namespace
} // namespace Velarin
