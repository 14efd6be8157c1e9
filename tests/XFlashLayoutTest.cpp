/*
 * Builds small flash images with ImageBuilder, damages chosen bytes in them and checks what the
 * XFlashLayout functions read back. The tests climb from the scan of page 0 of the blocks, through
 * the order in which a mount reports failures, to the root block's directory and table, the walk
 * along a chain, the EDC check and the bad-block mark. Each test builds its own images, so none
 * depends on another having run. Damage is done to the finished image through pageIn, after the
 * builder has written its pages.
 */
#include "XFlashLayout.h"

#include "PageSpare.h"
#include "support/DirectoryEntries.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

namespace Velarin {
namespace {

using namespace Testing;
using namespace XFlashLayout;
using Blocks = std::set<Block>;
using Chain = std::vector<Block>;
using Pages = std::vector<std::pair<Block, unsigned long>>;
// The block to read the table and directory from in images whose test does not place a root
// itself.
constexpr Block root = ImageBuilder::defaultRootBlock;

// The pointer leads into the image itself, so a write through it changes the image at once and
// leaves the page's stored EDC as it was. Offsets below 512 are data and those from 512 on are the
// spare.
std::uint8_t* pageIn(XNandFlash& image, Block block, std::uint32_t page) { return image.getPage(block, page); }

// Turns the addresses into pairs, which compare with == and print readably when an expectation
// fails.
Pages addresses(const std::vector<PageAddress>& pages)
{
    Pages pairs;
    for (const PageAddress& at : pages)
        pairs.emplace_back(at.block, at.page);
    return pairs;
}

// --- The scan of page 0 -----------------------------------------------------

TEST(BlockScan, AnInvalidMarkerEndsTheSearchForRootsAndRemapsButNotTheCount)
{
    // The invalid markers set below, at 995 and 1010, split this layout: the remap in 992 lies
    // before the first one, while the remap in 1000 and the root copy in 1005, with its higher
    // sequence 10, lie after it.
    XNandFlashUPtr image =
        ImageBuilder().root(3, 9).remap(20, 992).remap(30, 1000).rootCopy(1005, 10).badBlock(1020).build();
    PageSpare::setBadBlockMarker(pageIn(*image, 995, 0), 0x01);
    PageSpare::setBadBlockMarker(pageIn(*image, 1010, 0), 0x5A);

    const BlockScan parsed = scanBlocks(*image, true);
    // Counting goes on past both markers: 1020 is found, and 30 counts as bad although its remap
    // is not read.
    EXPECT_EQ(parsed.badBlocks, (Blocks{20, 30, 1020}));
    EXPECT_EQ(parsed.invalidMarkers, (Chain{995, 1010}));
    EXPECT_EQ(parsed.rootBlock, std::optional<Block>(3)); // not 1005, past the first invalid marker
    EXPECT_EQ(parsed.rootSequence, 9u);
    EXPECT_EQ(parsed.remaps, (std::map<Block, Block>{{20, 992}}));

    // Without parsing, the marker results stay the same, but no root or remap is looked for.
    const BlockScan unparsed = scanBlocks(*image, false);
    EXPECT_EQ(unparsed.badBlocks, parsed.badBlocks);
    EXPECT_EQ(unparsed.invalidMarkers, parsed.invalidMarkers);
    EXPECT_EQ(unparsed.rootBlock, std::nullopt);
    EXPECT_TRUE(unparsed.remaps.empty());
    EXPECT_EQ(markedBadBlocks(*image), parsed.badBlocks);
}

TEST(BlockScan, BlockZeroCanWinTheScanThoughNoMountAcceptsIt)
{
    // Both roots have sequence 5, and the one met first is kept: a later root needs a higher
    // sequence to replace it.
    XNandFlashUPtr blockZero = ImageBuilder().root(0, 5).rootCopy(7, 5).build();
    EXPECT_EQ(scanBlocks(*blockZero, true).rootBlock, std::optional<Block>(0));
    EXPECT_TRUE(holdsRoot(*blockZero));
    // The scan finds block 0, yet the mount reports the same failure as for an image with no root
    // at all.
    const FileSystemView view = readFileSystem(*blockZero, true);
    ASSERT_TRUE(view.failure);
    EXPECT_EQ(view.failure->kind, MountFailure::Kind::noRoot);

    XNandFlashUPtr blank = ImageBuilder::blankDump({4});
    EXPECT_EQ(scanBlocks(*blank, true).rootBlock, std::nullopt);
    EXPECT_FALSE(holdsRoot(*blank));
}

// --- How a mount fails ------------------------------------------------------

// What is wrong with the console in a case, any number of them at once.
enum Damage : unsigned {
    // The values are single bits, so that a case can join them with | and the test can pick them
    // out with &.
    none = 0,
    invalidMarker = 1, // in block 700
    edcFailure = 2,    // in page 3 of block 10
    noRoot = 4,
};

using Kind = MountFailure::Kind;
using Page0 = std::pair<Block, unsigned long>;

// One row of the table below: what to damage, how to mount, and the failure to expect. An empty
// page beside a set kind means that the failure names no page.
struct FailureCase {
    const char* name;
    unsigned damage;
    bool parse;
    std::optional<Kind> kind; // empty: the image mounts
    std::optional<Page0> page;
};

// GoogleTest finds this function by its name and prints the case with it instead of dumping the
// struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class MountFailures : public testing::TestWithParam<FailureCase> {};

// With several kinds of damage in one image, the failure reported shows which check comes first.
TEST_P(MountFailures, InvalidMarkersThenEdcThenRoot)
{
    const FailureCase& c = GetParam();
    XNandFlashUPtr image = ImageBuilder().file("f", {10}).build();
    if (c.damage & invalidMarker)
        PageSpare::setBadBlockMarker(pageIn(*image, 700, 0), 0x01);
    // One flipped data bit is enough, because the EDC stored with the page no longer matches.
    if (c.damage & edcFailure)
        pageIn(*image, 10, 3)[100] ^= 1;
    if (c.damage & noRoot)
        image->eraseBlock(root);

    const FileSystemView view = readFileSystem(*image, c.parse);
    // An assertion, not an expectation: the lines below read the failure's fields, which need a
    // failure to be there.
    ASSERT_EQ(view.failure.has_value(), c.kind.has_value());
    if (!c.kind)
        return;
    EXPECT_EQ(view.failure->kind, *c.kind);
    ASSERT_EQ(view.failure->page.has_value(), c.page.has_value());
    if (c.page) {
        EXPECT_EQ(Page0(view.failure->page->block, view.failure->page->page), *c.page);
    }
}

// The first case has all three kinds of damage and must name page 0 of block 700; without the
// marker, page 3 of block 10 comes next. Unparsed, the marker is still reported, but neither the
// EDC failure nor the missing root is.
INSTANTIATE_TEST_SUITE_P(
    Order, MountFailures,
    testing::Values(
        FailureCase{"InvalidMarkerFirst", invalidMarker | edcFailure | noRoot, true, Kind::invalidMarkers,
                    Page0{700, 0}},
        FailureCase{"InvalidMarkerUnparsed", invalidMarker, false, Kind::invalidMarkers, Page0{700, 0}},
        FailureCase{"EdcBeforeRoot", edcFailure | noRoot, true, Kind::edcFailure, Page0{10, 3}},
        FailureCase{"EdcUncheckedUnparsed", edcFailure | noRoot, false, std::nullopt, std::nullopt},
        FailureCase{"NoRoot", noRoot, true, Kind::noRoot, std::nullopt},
        FailureCase{"Mounts", none, true, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// --- The root block's table and directory -----------------------------------

TEST(RootBlock, DirectoryRecordsEndAtZeroAndSkipDeleted)
{
    // A record takes 32 bytes, so a page of 512 holds 16: file0 to file15 are in page 1, and
    // file16 to file19 in page 3.
    ImageBuilder builder;
    for (int i = 0; i < 20; ++i)
        builder.file("file" + std::to_string(i), {static_cast<std::uint16_t>(100 + i)});
    XNandFlashUPtr image = builder.build();
    pageIn(*image, root, 1)[32 * 2] = 0x05; // record 2 deleted
    // Record 2 of page 3 is the directory's record 16 + 2 = 18, so the zero hides file18 and
    // file19.
    pageIn(*image, root, 3)[32 * 2] = 0x00; // ends after file17
    pageIn(*image, root, 5)[0] = 'X';       // never read

    std::vector<std::string> names;
    for (const DirectoryEntry& entry : readDirectory(*image, root))
        names.push_back(entry.name);
    // Files 0 to 17 without file2, in the order of their records.
    std::vector<std::string> expected;
    for (int i = 0; i < 18; ++i)
        if (i != 2)
            expected.push_back("file" + std::to_string(i));
    EXPECT_EQ(names, expected);
}

TEST(RootBlock, EmptyDirectoryAndFullWidthName)
{
    EXPECT_TRUE(readDirectory(*ImageBuilder().build(), root).empty());

    // The 22 characters, a two-byte block number and two four-byte values fill the 32-byte record,
    // so no terminator follows the name. The bytes of the values all differ, which would expose a
    // wrong byte order.
    const std::string name22 = "abcdefghijklmnopqrstuv";
    XNandFlashUPtr image = ImageBuilder().file(name22, {0x123}, 0x01020304, 0x05060708).build();
    EXPECT_EQ(readDirectory(*image, root), (std::list<DirectoryEntry>{{name22, 0x123, 0x01020304, 0x05060708}}));
}

TEST(RootBlock, BlockTableIsBigEndianAcrossTheEvenPages)
{
    // Entry 0 is the first two bytes of page 0, entry 1023 the last two of page 6.
    XNandFlashUPtr image = ImageBuilder().file("a", {0, 1023}).file("b", {0x234, 0x1FF}).build();
    const std::uint8_t* page0 = pageIn(*image, root, 0);
    const std::uint8_t* page6 = pageIn(*image, root, 6);
    // Entry 0 links to block 1023, which is 0x03FF, high byte first.
    EXPECT_EQ(page0[0], 0x03);
    EXPECT_EQ(page0[1], 0xFF);
    // Pages 0, 2, 4 and 6 hold 256 two-byte entries each, so entry 1023 is entry 255 of page 6, at
    // bytes 510 and 511.
    EXPECT_EQ(page6[510], 0x1F);
    EXPECT_EQ(page6[511], 0xFF);
    const BlockTable table = readBlockTable(*image, root);
    EXPECT_EQ(table[0], 1023);
    EXPECT_EQ(table[1023], endOfChain);
    EXPECT_EQ(chain(table, 0), (Chain{0, 1023}));
    // Entry 0x234 (564) lies in page 4 and links back to 0x1FF (511), the last entry of page 2.
    EXPECT_EQ(chain(table, 0x234), (Chain{0x234, 0x1FF}));
}

// --- Walking a chain --------------------------------------------------------

struct ChainCase {
    const char* name;
    // Called after the file is added, so its table entries replace the links the file wrote.
    std::function<void(ImageBuilder&)> arrange; // on a file in blocks 10, 11, 12
    Block start;
    Chain blocks;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ChainEnds : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainEnds, AtTheEndValueOrALinkThatNamesNoBlock)
{
    ImageBuilder builder;
    builder.file("f", {10, 11, 12});
    GetParam().arrange(builder);
    const BlockTable table = readBlockTable(*builder.build(), root);
    EXPECT_EQ(chain(table, GetParam().start), GetParam().blocks);
    // Where no block repeats, both walks must give the same blocks.
    EXPECT_EQ(distinctChain(table, GetParam().start), GetParam().blocks);
}

// A link is judged after its own block has been taken: with a free value or 1024 in entry 11, the
// chain still holds 11. 1023 is the highest number that names a block, so the walk follows it,
// while a start at 1024 gives an empty chain.
INSTANTIATE_TEST_SUITE_P(
    Links, ChainEnds,
    testing::Values(ChainCase{"EndValue", [](ImageBuilder&) {}, 10, {10, 11, 12}},
                    ChainCase{"FreeValueEndsIt", [](ImageBuilder& b) { b.tableEntry(11, freeEntry); }, 10, {10, 11}},
                    ChainCase{"FirstLinkPastTheBlocks", [](ImageBuilder& b) { b.tableEntry(11, 1024); }, 10, {10, 11}},
                    ChainCase{"LastBlockLinksOn", [](ImageBuilder& b) { b.tableEntry(12, 1023); }, 10,
                              {10, 11, 12, 1023}},
                    ChainCase{"StartPastTheBlocks", [](ImageBuilder&) {}, 1024, {}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(ChainWalk, ALoopEndsAfterAsManyStepsAsThereAreBlocks)
{
    const BlockTable table = readBlockTable(*ImageBuilder().file("f", {10, 11, 12}).tableEntry(12, 11).build(), root);
    const Chain visited = chain(table, 10);
    // Entry 12 leads back to 11, so only the step limit ends this walk; distinctChain ends at the
    // first block it has already seen.
    ASSERT_EQ(visited.size(), XNandFlash::blocks);
    EXPECT_EQ(Chain(visited.begin(), visited.begin() + 5), (Chain{10, 11, 12, 11, 12}));
    EXPECT_EQ(distinctChain(table, 10), (Chain{10, 11, 12}));
}

TEST(ChainWalk, VisitsWithPredecessorsUntilTold)
{
    const BlockTable table = readBlockTable(*ImageBuilder().file("f", {10, 11, 12}).build(), root);
    std::vector<std::pair<Block, std::optional<Block>>> visits;
    // Returning true ends the walk, so 12 is not visited although 11 links to it. The first block
    // has no predecessor.
    walkChain(table, 10, [&](Block block, std::optional<Block> predecessor) {
        visits.emplace_back(block, predecessor);
        return block == 11;
    });
    const std::vector<std::pair<Block, std::optional<Block>>> expected = {{10, std::nullopt}, {11, 10}};
    EXPECT_EQ(visits, expected);
}

// --- The EDC check ----------------------------------------------------------

TEST(EdcScan, FindsFailingPagesOfGoodBlocksInOrderPassingOverWhatTheCallerKnows)
{
    // The damage is done out of order, so the sorted results below come from the scan.
    XNandFlashUPtr image = ImageBuilder().file("f", {10, 20}).badBlock(5).build();
    pageIn(*image, 5, 3)[0] ^= 1;           // in a bad block
    pageIn(*image, 20, 7)[0] ^= 1;
    pageIn(*image, 20, 0)[100] ^= 1;
    pageIn(*image, 10, 31)[512 + 9] ^= 0x80; // in the spare
    const Blocks bad = markedBadBlocks(*image);

    // SIZE_MAX stands for no limit; the limit of 2 below keeps the first two failures of the same
    // order.
    EXPECT_EQ(addresses(findEdcFailures(*image, bad, SIZE_MAX)), (Pages{{10, 31}, {20, 0}, {20, 7}}));
    EXPECT_EQ(addresses(findEdcFailures(*image, bad, 2)), (Pages{{10, 31}, {20, 0}}));
    const auto first = findEdcFailure(*image, bad);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::make_pair(first->block, first->page), std::make_pair(Block{10}, 31ul));

    // True means that the page is passed over: block 10 drops out by its number and page 0 of
    // block 20 by its page, which leaves page 7.
    const PassedBefore block10AndPage0 = [](Block block, std::uint32_t page) { return block == 10 || page == 0; };
    EXPECT_EQ(addresses(findEdcFailures(*image, bad, SIZE_MAX, block10AndPage0)), (Pages{{20, 7}}));
    EXPECT_FALSE(findEdcFailure(*image, bad, [](Block, std::uint32_t) { return true; }));

    // The mount checks with the caller's scan when given one.
    ASSERT_TRUE(readFileSystem(*image, true).failure);
    // An empty result means that no page fails, so the image that failed to mount just above now
    // mounts.
    const auto passing = [](const XNandFlash&, const Blocks&) { return std::optional<PageAddress>(); };
    EXPECT_FALSE(readFileSystem(*image, true, passing).failure);
}

// --- The bad-block mark -----------------------------------------------------

TEST(BadBlockMark, IsTheMarkABlockMarkedBadCarries)
{
    XNandFlashUPtr image = ImageBuilder::blankDump({});
    for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page) {
        Page bytes;
        // Both namespaces have a function of this name, so each call is qualified.
        std::memcpy(bytes.data(), XFlashLayout::badBlockMarkPage(page), bytes.size());
        EXPECT_EQ(bytes, Testing::badBlockMarkPage(page)) << "page " << page;
        image->writePage(300, page, bytes.data());
    }
    // The blank image has no bad blocks of its own, so the pages written above alone make block
    // 300 count as bad.
    EXPECT_EQ(markedBadBlocks(*image), Blocks{300});
}

} // namespace
} // namespace Velarin
