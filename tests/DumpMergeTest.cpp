// The merge as the core offers it: what it refuses from its caller, and
// how it tells reads of different chips from damaged reads of one.
#include "DumpMerge.h"

#include "support/ReadFaults.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

#include <optional>

namespace Velarin {
namespace {

using namespace Testing;
using namespace ReadFaults;

TEST(DumpMerge, RefusesOneRead)
{
    XNandFlashUPtr read = Scenarios::console().build();
    EXPECT_THROW(DumpMerge::merge({read.get()}), InvalidArgumentException);
    EXPECT_THROW(DumpMerge::compare({read.get()}), InvalidArgumentException);
}

struct AgreementCase {
    const char* name;
    // Reads of the console with bad block 70, or whole other dumps.
    std::vector<Fault> reads;
    bool differentChips;
    std::optional<std::size_t> otherChip;
    std::optional<std::size_t> outlier;
};

void PrintTo(const AgreementCase& c, std::ostream* out) { *out << c.name; }

class Agreement : public testing::TestWithParam<AgreementCase> {};

// Another console, its root and files in other blocks than the chip's.
const Fault laidOutElsewhere = [](XNandFlash& read) {
    const XNandFlashUPtr other =
        ImageBuilder().root(2, 9).file("dash", {30, 31, 32}).usedFreeBlocks(200, 203).build();
    std::copy(other->getPage(0, 0), other->getPage(0, 0) + other->getImageSize(), read.getPage(0, 0));
};

// Every page of data in the even blocks misread, and in the odd blocks dropped.
const Fault damagedThroughout = [](XNandFlash& read) {
    for (std::uint32_t block = 0; block < read.getBlockCount(); ++block)
        for (std::uint32_t page = 0; page < read.getPagesPerBlock(); ++page)
            if (read.getPage(block, page)[0] != 0xFF || read.getPage(block, page)[512] != 0xFF)
                (block % 2 == 0 ? misreadBit(block, page, 100) : droppedPage(block, page, 0xFF))(read);
};

TEST_P(Agreement, TellsReadsOfDifferentChipsFromDamagedReads)
{
    const AgreementCase& c = GetParam();
    std::vector<XNandFlashUPtr> images;
    std::vector<XNandFlash*> reads;
    for (const Fault& fault : c.reads) {
        images.push_back(Scenarios::console().badBlock(70).build());
        fault(*images.back());
        reads.push_back(images.back().get());
    }
    const DumpMerge::Agreement agreement = DumpMerge::compare(reads);
    EXPECT_EQ(agreement.firstOfDifferentChips().has_value(), c.differentChips);
    EXPECT_EQ(agreement.otherChip(), c.otherChip);
    EXPECT_EQ(agreement.outlier(), c.outlier);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Agreement,
    testing::Values(AgreementCase{"OneChip", {intact, misreadBit(11, 3, 9)}, false, {}, {}},
                    AgreementCase{"MisreadInEveryPage", {intact, stuckBit}, false, {}, {}},
                    AgreementCase{"ManyPagesDamagedInBoth", {damagedThroughout, droppedFrom(12)}, false, {}, {}},
                    AgreementCase{"ReaderLostContact", {droppedFrom(11), intact}, false, {}, {}},
                    AgreementCase{"AnotherChipAtTheSamePlaces", {intact, anotherChip}, true, {}, {}},
                    AgreementCase{"AnotherChipLaidOutElsewhere", {laidOutElsewhere, intact}, true, {}, {}},
                    AgreementCase{"OneReadOfAnotherChip", {intact, anotherChip, intact}, true, 1, 1},
                    AgreementCase{"TwoChipsTwoReadsEach", {intact, anotherChip, anotherChip, intact}, true, {}, {}},
                    AgreementCase{"OneReadMisreadThroughout", {intact, intact, stuckBit}, false, {}, 2},
                    AgreementCase{"TwoReadsMisreadThroughout", {stuckBit, intact, damagedThroughout}, false, {}, {}}),
    [](const testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
