/*
 * Checks the accessors of the 16-byte spare area that follows a page's 512 data bytes, and the
 * 26-bit EDC kept in it. Fixed pages pin known values, random pages compare the EDC
 * implementations with a reference, and single bit flips show which bits the EDC covers. The
 * parameterized cases each write one field into a prepared spare, then check the spare bytes, the
 * untouched data area and the value read back.
 */
#include "Edc.h"
#include "PageSpare.h"

#include "support/RandomBytes.h"
#include "support/ReferenceEdc.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iostream>

namespace Velarin {
namespace {

using namespace PageSpare;
using Page = std::array<std::uint8_t, 528>;

Page filled(std::uint8_t value)
{
    Page page;
    page.fill(value);
    return page;
}

const std::uint8_t* spare(const Page& page) { return page.data() + 512; }

TEST(PageSpare, ErasedPageReadsAllOnesAndVerifies)
{
    const Page page = filled(0xFF);
    EXPECT_EQ(getBlockId(page.data()), 0xFFFF);
    EXPECT_EQ(getSequence(page.data()), 0xFFFFFFFFu);
    EXPECT_EQ(getBadBlockMarker(page.data()), 0xFF);
    // The block type has six bits and the EDC 26, so all ones read as 0x3F and 0x3FFFFFF. The EDC
    // computed over an erased page is all ones too, which is why it verifies with nothing written
    // to it.
    EXPECT_EQ(getBlockType(page.data()), 0x3F);
    EXPECT_EQ(computeEdc(page.data()), 0x3FFFFFFu);
    EXPECT_EQ(getEdc(page.data()), 0x3FFFFFFu);
    EXPECT_TRUE(hasValidEdc(page.data()));
}

TEST(PageSpare, KnownEdcVectors)
{
    Page zero = filled(0);
    EXPECT_EQ(computeEdc(zero.data()), 0x1DDB3E2u);
    setEdc(zero.data(), computeEdc(zero.data()));
    // The EDC starts in the top two bits of spare byte 12 and goes on little-endian: the low bits
    // 10 of 0x1DDB3E2 give 0x80, and the remaining 0x776CF8 is stored as F8 6C 77.
    EXPECT_EQ(std::vector<std::uint8_t>(spare(zero) + 12, spare(zero) + 16),
              (std::vector<std::uint8_t>{0x80, 0xF8, 0x6C, 0x77}));
    EXPECT_EQ(computeEdc(zero.data()), 0x1DDB3E2u);

    Page badBlockPage = filled(0xFF);
    // Only the spare is cleared, so the stored EDC is 0 while the computed one is not, and the
    // page must fail the check.
    std::fill(badBlockPage.begin() + 512, badBlockPage.end(), 0);
    EXPECT_EQ(computeEdc(badBlockPage.data()), 0x17FB9DBu);
    EXPECT_EQ(getEdc(badBlockPage.data()), 0u);
    EXPECT_FALSE(hasValidEdc(badBlockPage.data()));
}

TEST(PageSpare, EveryEdcImplementationEqualsTheBitSerialReference)
{
    std::vector<std::pair<const char*, std::uint32_t (*)(const std::uint8_t*)>> implementations = {
        {"chosen", computeEdc}, {"portable", Edc::portable}};
    if (Edc::carrylessAvailable())
        implementations.emplace_back("carryless", Edc::carryless);
    else
        std::cout << "note: this processor has no carry-less multiplication\n";

    std::vector<Page> pages = {filled(0x00), filled(0xFF)};
    // The two fills come first in the list, so page i of a failure message has seed i - 2.
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        const std::vector<std::uint8_t> bytes = Testing::randomBytes(528, seed);
        Page page;
        std::copy(bytes.begin(), bytes.end(), page.begin());
        pages.push_back(page);
    }
    for (const auto& [name, edc] : implementations)
        for (std::size_t i = 0; i < pages.size(); ++i)
            ASSERT_EQ(edc(pages[i].data()), Testing::referenceEdc(pages[i].data())) << name << ", page " << i;
}

TEST(PageSpare, EdcCoversEverythingButItsOwnBits)
{
    const std::vector<std::uint8_t> original = Testing::randomBytes(528, 99);
    const std::uint32_t edc = computeEdc(original.data());
    for (unsigned offset = 0; offset < 528; ++offset) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> page = original;
            page[offset] ^= static_cast<std::uint8_t>(1u << bit);
            // The stored EDC runs from bit 6 of byte 524 (512 + 12) to the end of the page: 2 + 3
            // * 8 = 26 bits. Flipping one of them must leave the computed EDC alone; flipping one
            // of the other 4198 must change it.
            const bool storedEdcBit = offset > 524 || (offset == 524 && bit >= 6);
            EXPECT_EQ(computeEdc(page.data()) == edc, storedEdcBit) << "byte " << offset << " bit " << bit;
        }
    }
}

struct FieldCase {
    const char* name;
    std::function<void(std::uint8_t*)> write;
    std::vector<std::uint8_t> spareBefore; // 16 bytes
    std::vector<std::uint8_t> spareAfter;
    std::function<bool(const std::uint8_t*)> readsBack;
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class SpareField : public testing::TestWithParam<FieldCase> {};

TEST_P(SpareField, WritesItsBytesAndReadsThemBack)
{
    const FieldCase& c = GetParam();
    // The pattern makes a setter that strays below byte 512 show up in the check of the data area.
    Page page = filled(0xA5);
    std::copy(c.spareBefore.begin(), c.spareBefore.end(), page.begin() + 512);
    c.write(page.data());
    EXPECT_EQ(std::vector<std::uint8_t>(spare(page), spare(page) + 16), c.spareAfter);
    EXPECT_TRUE(std::all_of(page.begin(), page.begin() + 512, [](std::uint8_t b) { return b == 0xA5; }));
    EXPECT_TRUE(c.readsBack(page.data()));
}

using Bytes = std::vector<std::uint8_t>;
const Bytes zeros(16, 0);

// The starting spares are chosen to expose neighbours being overwritten. The sequence fills bytes
// 2, 3, 4 and 6 around the marker in byte 5. Byte 12 is shared: type 0x30 written over 0xC5 keeps
// the top bits 0xC0 and gives 0xF0, and an all-ones EDC over 0x15 gives 0xD5.
INSTANTIATE_TEST_SUITE_P(
    Layout, SpareField,
    testing::Values(
        FieldCase{"BlockId", [](std::uint8_t* p) { setBlockId(p, 0x1234); }, zeros,
                  Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  [](const std::uint8_t* p) { return getBlockId(p) == 0x1234; }},
        FieldCase{"SequenceSkipsTheMarker", [](std::uint8_t* p) { setSequence(p, 0xD4C3B2A1); },
                  Bytes{0, 0, 0, 0, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  Bytes{0, 0, 0xA1, 0xB2, 0xC3, 0x77, 0xD4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  [](const std::uint8_t* p) { return getSequence(p) == 0xD4C3B2A1 && getBadBlockMarker(p) == 0x77; }},
        FieldCase{"Marker", [](std::uint8_t* p) { setBadBlockMarker(p, 0x00); }, Bytes(16, 0xFF),
                  Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                  [](const std::uint8_t* p) { return getBadBlockMarker(p) == 0x00; }},
        FieldCase{"BlockTypeKeepsEdcBits", [](std::uint8_t* p) { setBlockType(p, 0x30); },
                  Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC5, 0, 0, 0},
                  Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0, 0},
                  [](const std::uint8_t* p) { return getBlockType(p) == 0x30; }},
        FieldCase{"EdcKeepsBlockTypeAndDropsHighBits", [](std::uint8_t* p) { setEdc(p, 0xFFFFFFFF); },
                  Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0, 0, 0},
                  Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD5, 0xFF, 0xFF, 0xFF},
                  [](const std::uint8_t* p) { return getEdc(p) == 0x3FFFFFF && getBlockType(p) == 0x15; }}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
