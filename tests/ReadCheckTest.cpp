// The read check on reads that readers damage as they do: each kind of
// damage is found at its place, and a sound read has none.
#include "ReadCheck.h"

#include "PageSpare.h"
#include "support/ImageBuilder.h"
#include "support/ReadFaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Velarin {
namespace {

using namespace Testing;
using Kind = ReadCheck::Damage::Kind;

// "kernel" holds blocks 10 and 11 whole and the first 4 pages of block 12;
// "config" page 0 of block 20; "moved" the reserve block 1000, standing in
// for bad block 40; block 5 holds an older copy of the root (sequence 3).
ImageBuilder console()
{
    return ImageBuilder()
        .file("kernel", {10, 11, 12}, 2 * 0x4000 + 4 * 512)
        .file("config", {20}, 0x200)
        .remap(40, 1000)
        .file("moved", {40})
        .usedFreeBlocks(100, 101)
        .rootCopy(5, 3);
}

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::droppedPage:
        return "dropped page";
    case Kind::blankBlock:
        return "blank block";
    case Kind::lostBlock:
        return "lost block";
    case Kind::otherAddress:
        return "other address";
    case Kind::shortChain:
        return "short chain";
    case Kind::droppedRootPage:
        return "dropped root page";
    case Kind::otherRootPage:
        return "other root page";
    }
    return "?";
}

// "dropped page 11:9" for each place the check finds in the read.
std::vector<std::string> places(const XNandFlash& read)
{
    std::vector<std::string> found;
    for (const ReadCheck::Damage& damage : ReadCheck::ofDump(read))
        found.push_back(kindName(damage.kind) + " " + std::to_string(damage.place.block) + ":" +
                        std::to_string(damage.place.page));
    return found;
}

// Noise in page `page` of `block` that carries the root's type and the
// highest sequence number, and fails its EDC check.
ReadFaults::Fault noiseLikeARoot(std::uint32_t block, std::uint32_t page)
{
    return [=](XNandFlash& read) {
        std::uint8_t* bytes = read.getPage(block, page);
        for (std::uint32_t i = 0; i < XNandFlash::rawPageBytes; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        PageSpare::setBlockType(bytes, PageSpare::rootBlockType);
        PageSpare::setSequence(bytes, 0xFFFFFFFF);
        PageSpare::setEdc(bytes, PageSpare::computeEdc(bytes) ^ 1);
    };
}

struct DamageCase {
    const char* name;
    ReadFaults::Fault fault;
    std::vector<std::string> found;
    std::function<ImageBuilder()> dump = console;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class ReadCheckOf : public testing::TestWithParam<DamageCase> {};

TEST_P(ReadCheckOf, FindsEachPlaceThatLacksAConsolesMark)
{
    XNandFlashUPtr read = GetParam().dump().build();
    GetParam().fault(*read);
    EXPECT_EQ(places(*read), GetParam().found);
}

using namespace ReadFaults;

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadCheckOf,
    testing::Values(
        DamageCase{"Sound", intact, {}},
        // A page past the one with a file's last byte may stay erased.
        DamageCase{"PagesOfAFileDropped", both(droppedPage(11, 9, 0xFF), both(droppedPage(12, 3, 0xFF),
                                                                               droppedPage(12, 4, 0xFF))),
                   {"dropped page 11:9", "dropped page 12:3"}},
        DamageCase{"BlockDroppedErased", droppedBlock(11, 0xFF), {"blank block 11:0"}},
        // All 0x00, the block reads as bad, and no reserve block stands in for it.
        DamageCase{"BlockDroppedAllZero", droppedBlock(11, 0x00), {"blank block 11:0"}},
        DamageCase{"FirstPageDroppedAllZero", droppedPage(11, 0, 0x00), {"dropped page 11:0"}},
        // The reserve block no longer stands in for bad block 40.
        DamageCase{"FirstPageOfAStandInDropped", droppedPage(1000, 0, 0xFF),
                   {"lost block 40:0", "dropped page 1000:0"}},
        DamageCase{"FirstPageOfARemappedHomeDroppedAllZero", droppedPage(40, 0, 0x00), {"dropped page 40:0"}},
        // All 0x00, the stand-in reads as bad, but its later pages still hold block 40's data.
        DamageCase{"FirstPageOfAStandInDroppedAllZero", droppedPage(1000, 0, 0x00), {"dropped page 1000:0"}},
        // The mount takes the older copy in block 5 for the root.
        DamageCase{"NewestRootsFirstPageDropped", droppedPage(1, 0, 0xFF), {"dropped root page 1:0"}},
        // Page 0 read as bad: the later pages still tell the newer root.
        DamageCase{"NewestRootsFirstPageReadAsBad", markedBad(1), {"dropped root page 1:0"}},
        // The stand-in reads bad, and an older copy of block 40 in reserve
        // block 995 would stand in for it.
        DamageCase{"FirstPageOfAStandInDroppedBesideAnOlderCopy", droppedPage(1000, 0, 0x00), {"dropped page 1000:0"},
                   [] { return console().staleRemap(40, 995); }},
        // No root is left: both copies are told.
        DamageCase{"EveryRootsFirstPageDropped", both(droppedPage(1, 0, 0xFF), droppedPage(5, 0, 0xFF)),
                   {"dropped root page 1:0", "dropped root page 5:0"}},
        DamageCase{"RootPagesDropped", both(droppedPage(1, 2, 0xFF), droppedPage(1, 20, 0xFF)),
                   {"dropped page 1:2", "dropped page 1:20"}},
        DamageCase{"PageZeroOfAFreeBlockDropped", droppedPage(100, 0, 0xFF), {"dropped page 100:0"}},
        // An address line stuck: block 11 returns block 10 (11 with bit 0 cleared).
        DamageCase{"BlockReadAtAnotherAddress", blockReadAt(11, 10), {"other address 11:0"}},
        // One page of a file read from another block passes its EDC check, under that block's number.
        DamageCase{"PageOfAFileReadAtAnotherAddress", pageReadAt(11, 3, 10), {"other address 11:3"}},
        // A page of the root read from the older copy carries the copy's sequence.
        DamageCase{"PageOfTheRootReadAtAnotherAddress", pageReadAt(1, 9, 5), {"other root page 1:9"}},
        DamageCase{"RootReadAtAnotherAddress", blockReadAt(1, 5), {"other address 1:0"}},
        // Below the reserve area any good block holds its own data.
        DamageCase{"FreeBlockReadAtAnotherAddress", blockReadAt(100, 101), {"other address 100:0"}},
        // The read stopped at block 11 and the rest was padded erased.
        DamageCase{"ReadCutShort", droppedFrom(11),
                   {"blank block 11:0", "blank block 12:0", "blank block 20:0", "blank block 40:0"}},
        DamageCase{"ChainShorterThanItsFile", intact, {"short chain 30:0"},
                   [] { return console().file("short", {30}, 0x4000 + 1); }},
        // A bad block outside the files reads anything: a page 0 of 0x00 and
        // a later page that shows the root's type and a high sequence number
        // but fails its EDC check is no root.
        DamageCase{"NoiseInABadBlockIsNoRoot", both(droppedPage(600, 0, 0x00), noiseLikeARoot(600, 9)), {}},
        // A console's own bad block, marked as the console marks it, in a file's chain.
        DamageCase{"BadBlockWithoutAStandIn", intact, {"lost block 11:0"}, [] { return console().badBlock(11); }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A read that slipped by a page from some page on holds pages that pass
// their EDC check at the wrong place: the first block after the slip
// begins with the page that ends the block before it.
TEST(ReadCheck, FindsAReadShiftedByAPage)
{
    XNandFlashUPtr read = console().build();
    ReadFaults::shiftedFrom(11, 5)(*read);
    const std::vector<std::string> found = places(*read);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "other address 12:0");
}

// Each place once, told by the file that comes first in the directory.
TEST(ReadCheck, TellsAPlaceOnceForTheFirstFileThatHoldsIt)
{
    XNandFlashUPtr read = ImageBuilder().file("kernel", {10, 11}, 0x8000).file("again", {11}, 0x4000).build();
    ReadFaults::droppedPage(11, 3, 0xFF)(*read);
    const std::vector<ReadCheck::Damage> damage = ReadCheck::ofDump(*read);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(ReadCheck::describe(damage.front()),
              "page 3 of block 11, in file \"kernel\", reads erased: the reader dropped it");
}

} // namespace
} // namespace Velarin
