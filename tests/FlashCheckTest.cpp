// The check of a flashed chip on read-backs as flashing and readers leave
// them: each difference is told at its place with the file that holds it,
// and what the console never reads (the pages of a bad block) is not judged.
#include "FlashCheck.h"

#include "support/ReadFaults.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velarin {
namespace {

using namespace Testing;
using Kind = FlashCheck::Difference::Kind;

// The console's image for a chip whose block 11, under "kernel", is bad:
// its data moved to block 100.
const std::set<std::uint16_t> chipBadBlocks = {11};

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::failsEdc:
        return "fails EDC";
    case Kind::readsDropped:
        return "dropped";
    case Kind::otherBytes:
        return "other bytes";
    case Kind::readsErased:
        return "erased";
    case Kind::markReadsGood:
        return "mark reads good";
    case Kind::markUnclear:
        return "mark unclear";
    case Kind::newBadBlock:
        return "new bad block";
    }
    return "?";
}

// "fails EDC 10:3 kernel" for each difference; a block without a page as "13:-".
std::vector<std::string> differences(const XNandFlash& image, const XNandFlash& readBack)
{
    std::vector<std::string> found;
    for (const FlashCheck::Difference& place : FlashCheck::run(image, readBack))
        found.push_back(kindName(place.kind) + " " + std::to_string(place.block) + ":" +
                        (place.page ? std::to_string(*place.page) : "-") +
                        (place.inRoot ? " root" : place.file.empty() ? "" : " " + place.file));
    return found;
}

struct ReadBackCase {
    const char* name;
    ReadFaults::Fault fault;
    std::vector<std::string> expected;
};

class ReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, IsToldAtEachPlaceThatDiffers)
{
    const XNandFlashUPtr image = Scenarios::generatedImage(Scenarios::console(), chipBadBlocks);
    const XNandFlashUPtr readBack = Scenarios::generatedImage(Scenarios::console(), chipBadBlocks);
    GetParam().fault(*readBack);
    EXPECT_EQ(differences(*image, *readBack), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    FlashCheck, ReadBack,
    testing::Values(
        ReadBackCase{"Exact", ReadFaults::intact, {}},
        // A bad block reads as it will: only its mark counts.
        ReadBackCase{"BadBlockReadingNoise", ReadFaults::misreadBlocks(11, 11, 100), {}},
        ReadBackCase{"MisreadBit", ReadFaults::misreadBit(10, 3, 17), {"fails EDC 10:3 kernel"}},
        ReadBackCase{"MisreadRootPage", ReadFaults::misreadBit(1, 5, 0), {"fails EDC 1:5 root"}},
        ReadBackCase{"PageDroppedAsZeros", ReadFaults::droppedPage(100, 4, 0x00), {"dropped 100:4 kernel"}},
        ReadBackCase{"PageLeftErased", ReadFaults::droppedPage(20, 0, 0xFF), {"erased 20:0 config"}},
        ReadBackCase{"OtherBytesThatPassTheirCheck", ReadFaults::otherValidPage(12, 1), {"other bytes 12:1 kernel"}},
        ReadBackCase{"NewBadBlock", ReadFaults::markedBad(13), {"new bad block 13:- kernel"}},
        // Page 0 dropped as all 0x00 reads bad too, but is a misread.
        ReadBackCase{"PageZeroDroppedAsZeros", ReadFaults::droppedPage(13, 0, 0x00), {"dropped 13:0 kernel"}},
        ReadBackCase{"BadBlockReadingGood", ReadFaults::droppedBlock(11, 0xFF), {"mark reads good 11:-"}},
        ReadBackCase{"BadBlockMarkerMisread", ReadFaults::misreadBit(11, 0, 517), {"mark unclear 11:-"}},
        ReadBackCase{"FreeBlockNotErased", ReadFaults::otherValidPage(500, 0), {"other bytes 500:0"}}),
    [](const testing::TestParamInfo<ReadBackCase>& info) { return std::string(info.param.name); });

TEST(FlashCheck, RunsOfPagesAreToldPageByPageInOrder)
{
    const XNandFlashUPtr image = Scenarios::generatedImage(Scenarios::console(), chipBadBlocks);
    const XNandFlashUPtr readBack = Scenarios::generatedImage(Scenarios::console(), chipBadBlocks);
    ReadFaults::droppedFrom(1000)(*readBack);
    ReadFaults::misreadBit(10, 31, 2)(*readBack);
    ReadFaults::misreadBit(10, 0, 2)(*readBack);
    const std::vector<FlashCheck::Difference> found = FlashCheck::run(*image, *readBack);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().page, 0u);
    EXPECT_EQ(found[1].page, 31u);
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i - 1].block * 32 + found[i - 1].page.value_or(0),
                  found[i].block * 32 + found[i].page.value_or(0));
}

} // namespace
} // namespace Velarin
