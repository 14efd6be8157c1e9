// The steps of the image check on what generating makes of a console that
// holds each kind of block generating treats apart: a remap it undoes, a
// console bad block it restores, and blocks bad on the Halvorn chip under
// file data, which it moves. The generated image passes; each difference
// planted in it is found at its block with its kind. ImageCheckTest
// plants the faults of the root, the directory, the bad-block marks and
// the blocks that a move may take.
#include "ImageComparison.h"

#include "PageDigests.h"
#include "XboxReference.h"

#include "support/Findings.h"
#include "support/ImageBuilder.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

namespace {

using namespace Testing;
using Kind = Finding::Kind;
using Findings = ImageComparison::Findings;
using XFlashLayout::Block;

// "kernel" in blocks 10-13, "config" in block 20, "moved" in block 40,
// which the console keeps in reserve block 1000, and block 30 bad on the
// console without a remap.
ImageBuilder xboxConsole()
{
    return Scenarios::consoleWithRemap().badBlock(30);
}

// Blocks 11 of "kernel" and 20, the start of "config", move to 100 and
// 101; block 50 is free.
const std::set<std::uint16_t> chipBad = {11, 20, 50};

// Every step on `image`, in the order the image check takes them.
Findings compare(const XNandFlash& image, const XNandFlash& xbox, const std::set<std::uint16_t>& chip)
{
    const XFlashLayout::FileSystemView decoded = XFlashLayout::readFileSystem(image, true);
    if (decoded.failure) {
        ADD_FAILURE() << "the image does not mount: " << decoded.failure->reason;
        return {};
    }
    const std::set<Block> deviceBadBlocks(chip.begin(), chip.end());
    Findings findings;
    ImageComparison comparison(image, decoded, deviceBadBlocks, findings);
    comparison.compareBadBlocks();
    comparison.checkBadBlockMarks();
    comparison.checkForBadBlocksInUse();
    comparison.compareWithReference(XboxReference(xbox), PageDigests::rawDigests(image));
    return findings;
}

std::map<std::string, std::vector<Block>> chainsOf(const XNandFlash& image)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true);
    std::map<std::string, std::vector<Block>> chains;
    for (const XFlashLayout::FileRecord& file : fs.files)
        chains[file.entry.name] = file.chain;
    return chains;
}

struct ChipCase {
    const char* name;
    std::set<std::uint16_t> chip;
    // The chains generating makes, to show what moved.
    std::map<std::string, std::vector<Block>> chains;
};

void PrintTo(const ChipCase& c, std::ostream* out) { *out << c.name; }

class GeneratedImage : public testing::TestWithParam<ChipCase> {};

TEST_P(GeneratedImage, PassesEveryStepWhichChangesNothing)
{
    const ChipCase& c = GetParam();
    const XNandFlashUPtr xbox = xboxConsole().build();
    const XNandFlashUPtr image = Scenarios::generatedImage(xboxConsole(), c.chip);
    ASSERT_EQ(chainsOf(*image), c.chains);
    const std::vector<std::uint8_t> before = imageBytes(*image);
    EXPECT_EQ(compare(*image, *xbox, c.chip), Findings());
    EXPECT_EQ(imageBytes(*image), before);
}

INSTANTIATE_TEST_SUITE_P(
    ImageComparison, GeneratedImage,
    testing::Values(
        ChipCase{"WithBadBlocksUnderFileData", chipBad,
                 {{"kernel", {10, 100, 12, 13}}, {"config", {101}}, {"moved", {40}}}},
        // "moved" goes from its reserve block to a free one; block 30 stays bad.
        ChipCase{"WithTheRemappedAndTheConsolesBadBlockBad",
                 {12, 30, 40},
                 {{"kernel", {10, 11, 100, 13}}, {"config", {20}}, {"moved", {101}}}},
        ChipCase{"WithNoBadBlock", {}, {{"kernel", {10, 11, 12, 13}}, {"config", {20}}, {"moved", {40}}}}),
    [](const testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

// Block `from` of the Xbox 360 dump written over block `to` of the image, byte for byte.
void copyFromDump(XNandFlash& image, const XNandFlash& xbox, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page)
        image.writePage(to, page, xbox.getPage(from, page));
}

struct Planted {
    const char* name;
    std::function<void(XNandFlash& image, const XNandFlash& xbox)> plant;
    Findings findings;
};

void PrintTo(const Planted& c, std::ostream* out) { *out << c.name; }

class PlantedDifference : public testing::TestWithParam<Planted> {};

TEST_P(PlantedDifference, IsFoundAtItsBlockWithItsKind)
{
    const Planted& c = GetParam();
    const XNandFlashUPtr xbox = xboxConsole().build();
    XNandFlashUPtr image = Scenarios::generatedImage(xboxConsole(), chipBad);
    c.plant(*image, *xbox);
    EXPECT_EQ(compare(*image, *xbox, chipBad), c.findings);
}

// The root's table page that holds the entry of block 500, from the image
// generated of the console with that entry set to `value`.
void tableEntryOf500(XNandFlash& image, std::uint16_t value)
{
    const XNandFlashUPtr other = Scenarios::generatedImage(xboxConsole().tableEntry(500, value), chipBad);
    const std::uint32_t page = 2 * (500 / 256);
    image.writePage(ImageBuilder::defaultRootBlock, page, other->getPage(ImageBuilder::defaultRootBlock, page));
}

INSTANTIATE_TEST_SUITE_P(
    ImageComparison, PlantedDifference,
    testing::Values(
        Planted{"RelocatedBlockHoldingOtherBytes",
                [](XNandFlash& image, const XNandFlash&) { ReadFaults::otherValidPage(100, 5)(image); },
                {{Kind::fileData,
                  "file \"kernel\": page 5 of block 100 (block 2 of its chain) differs from the Xbox 360 dump's "
                  "block 11 under block id 100",
                  100, 5, "kernel"}}},
        // The data that moved, but under the block id it had.
        Planted{"RelocatedBlockUnderItsOldBlockId",
                [](XNandFlash& image, const XNandFlash& xbox) { copyFromDump(image, xbox, 11, 100); },
                {{Kind::fileData,
                  "file \"kernel\": page 0 of block 100 (block 2 of its chain) differs from the Xbox 360 dump's "
                  "block 11 under block id 100",
                  100, 0, "kernel"}}},
        Planted{"RestoredBlockHoldingOtherBytes",
                [](XNandFlash& image, const XNandFlash&) { ReadFaults::otherValidPage(40, 0)(image); },
                {{Kind::fileData,
                  "file \"moved\": page 0 of block 40 (block 1 of its chain) differs from the Xbox 360 dump's block "
                  "1000",
                  40, 0, "moved"}}},
        Planted{"RemappedBlockLeftAsItWas",
                [](XNandFlash& image, const XNandFlash& xbox) { copyFromDump(image, xbox, 40, 40); },
                {{Kind::badBlocks, "block 40 is marked bad in the image but is good on the Halvorn chip", 40,
                  std::nullopt, ""}}},
        Planted{"ReserveBlockLeftAsItWas",
                [](XNandFlash& image, const XNandFlash& xbox) { copyFromDump(image, xbox, 1000, 1000); },
                {{Kind::unchangedBlock, "page 0 of block 1000 differs from an erased page", 1000, 0, ""}}},
        Planted{"ConsolesBadBlockLeftAsItWas",
                [](XNandFlash& image, const XNandFlash& xbox) { copyFromDump(image, xbox, 30, 30); },
                {{Kind::badBlocks, "block 30 is marked bad in the image but is good on the Halvorn chip", 30,
                  std::nullopt, ""}}},
        Planted{"UnchangedBlockHoldingOtherBytes",
                [](XNandFlash& image, const XNandFlash&) { ReadFaults::otherValidPage(103, 7)(image); },
                {{Kind::unchangedBlock, "page 7 of block 103 differs from the Xbox 360 dump's block 103", 103, 7,
                  ""}}},
        Planted{"TableEntryChanged", [](XNandFlash& image, const XNandFlash&) { tableEntryOf500(image, 0x8001); },
                {{Kind::tableEntry,
                  "the block-table entry of block 500 is 0x8001 (0x1FFE in the Xbox 360 dump), though no file uses "
                  "it",
                  500, std::nullopt, ""}}},
        // The data of block 11 left in place, where it moved from.
        Planted{"BlockUnderFileDataLeftUnmarked",
                [](XNandFlash& image, const XNandFlash& xbox) { copyFromDump(image, xbox, 11, 11); },
                {{Kind::badBlocks, "block 11 is bad on the Halvorn chip but not marked bad in the image", 11,
                  std::nullopt, ""}}},
        // Unmarked, a block is held to the bytes it had.
        Planted{"StartBlockLeftUnmarkedAndErased", [](XNandFlash& image, const XNandFlash&) { image.eraseBlock(20); },
                {{Kind::badBlocks, "block 20 is bad on the Halvorn chip but not marked bad in the image", 20,
                  std::nullopt, ""},
                 {Kind::unchangedBlock, "page 0 of block 20 differs from the Xbox 360 dump's block 20", 20, 0, ""}}}),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// A block that took moved data must have been a used free block, of
// block type 0: against a dump in which block 100 was never written, the
// image generated of one in which it was moved data onto an erased block.
TEST(ImageComparison, FindsDataMovedOntoABlockThatWasNoUsedFreeBlock)
{
    const auto console = [](std::uint16_t firstUsedFree) {
        return ImageBuilder().file("kernel", {10, 11, 12, 13}).usedFreeBlocks(firstUsedFree, 103);
    };
    const XNandFlashUPtr image = Scenarios::generatedImage(console(100), {11});
    const XNandFlashUPtr xbox = console(101).build();
    EXPECT_EQ(compare(*image, *xbox, {11}),
              (Findings{{Kind::fileData,
                         "file \"kernel\": block 2 of its chain moved from block 11 to block 100, which was no free "
                         "block of type 0 (block type 0x3F)",
                         100, std::nullopt, "kernel"}}));
}

} // namespace
} // namespace Velarin
