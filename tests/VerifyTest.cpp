// The check of an image before it is flashed, in process and through
// velarin-cli verify, on a good generated image with one planted fault at a
// time; and verify's warning of a page of file data that the read dropped.
#include "ImageCheck.h"
#include "PageSpare.h"
#include "Velarin.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/TempDirectory.h"

#include "ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace Velarin {
namespace {

using namespace Testing;

using Scenarios::console;
using Scenarios::consoleWithRemap;

const std::set<std::uint16_t> deviceBad = {11, 50};

// The console generated for the Halvorn chip: block 11 of "kernel" moves to
// 100, and "moved" comes home from reserve block 1000 to block 40.
XNandFlashUPtr generatedImage()
{
    return Scenarios::generatedImage(consoleWithRemap(), deviceBad);
}

std::vector<std::string> texts(const std::vector<ImageCheck::Finding>& findings)
{
    std::vector<std::string> result;
    for (const ImageCheck::Finding& finding : findings)
        result.push_back(finding.text);
    return result;
}

// Changes bytes of a page and gives it a valid EDC again, as a careful forger would.
void rewrite(XNandFlash& image, std::uint32_t block, std::uint32_t page, std::function<void(std::uint8_t*)> change)
{
    change(image.getPage(block, page));
    ImageBuilder::reseal(image.getPage(block, page));
}

constexpr std::uint32_t rootBlock = ImageBuilder::defaultRootBlock;

struct FaultCase {
    const char* name;
    std::function<void(XNandFlash&)> plant;
    std::vector<std::string> findings;
    // What verify finds without the Xbox 360 dump; the first finding alone when empty.
    std::vector<std::string> findingsWithoutXbox;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class PlantedFault : public testing::TestWithParam<FaultCase> {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }
    TempDirectory directory;
};

// What verify prints: the findings, or that the image is safe to flash.
std::string verdict(const std::vector<std::string>& findings)
{
    std::string text;
    for (const std::string& finding : findings)
        text += finding + "\n";
    return findings.empty() ? "safe to flash\n" : text;
}

const char* const unsafeHint =
    "Do not flash this image. Generate it again from the two dumps with velarin-cli generate and verify what it "
    "writes; if the findings stay, read the console's NAND again and check two reads with velarin-cli compare.";

// What verify says after the findings: that the image is not safe to
// flash, and that it must be made again from a good read where the read
// check found one of them in the image.
std::string notSafe(const std::string& image, const std::vector<std::string>& findings)
{
    if (findings.empty())
        return "";
    const bool damagedRead = std::any_of(findings.begin(), findings.end(),
                                         [](const std::string& finding) { return finding.rfind("image: ", 0) == 0; });
    return cliFailure("image", image,
                      "is not safe to flash: " + std::to_string(findings.size()) +
                          (findings.size() == 1 ? " finding" : " findings"),
                      damagedRead ? damagedReadImageHint : unsafeHint);
}

TEST_P(PlantedFault, IsFoundByTheCheckAndByVerify)
{
    const FaultCase& c = GetParam();
    XNandFlashUPtr image = generatedImage();
    if (c.plant)
        c.plant(*image);
    image->save(path("image.bin"));
    consoleWithRemap().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), deviceBad);

    XNandFlashUPtr xbox = consoleWithRemap().build();
    const XboxReference reference(*xbox);
    XNandFlashUPtr device = ImageBuilder::blankDump(deviceBad);
    EXPECT_EQ(texts(ImageCheck::run(*image, ImageCheck::readBadBlocks(*device), &reference)), c.findings);

    const ProcessResult full =
        runProgram(VELARIN_CLI, {"verify", path("image.bin"), path("halvorn.bin"), path("xbox.bin")});
    EXPECT_EQ(full.status, c.findings.empty() ? 0 : 1);
    EXPECT_EQ(full.out, verdict(c.findings));
    EXPECT_EQ(full.err, notSafe(path("image.bin"), c.findings));

    const ProcessResult alone = runProgram(VELARIN_CLI, {"verify", path("image.bin"), path("halvorn.bin")});
    EXPECT_EQ(alone.out, verdict(c.findingsWithoutXbox));
    EXPECT_EQ(alone.err, notSafe(path("image.bin"), c.findingsWithoutXbox));
    EXPECT_EQ(alone.status, c.findingsWithoutXbox.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedFault,
    testing::Values(
        FaultCase{"None", nullptr, {}, {}},
        FaultCase{"FlippedByteInARelocatedBlock", [](XNandFlash& image) { image.getPage(100, 4)[77] ^= 0x01; },
                  {"the image does not mount: page 4 of block 100 fails its EDC check"},
                  {"the image does not mount: page 4 of block 100 fails its EDC check"}},
        FaultCase{"MissingBadBlockMark", [](XNandFlash& image) { image.eraseBlock(50); },
                  {"block 50 is bad on the Halvorn chip but not marked bad in the image"},
                  {"block 50 is bad on the Halvorn chip but not marked bad in the image"}},
        FaultCase{"ExtraBadBlockMark", [](XNandFlash& image) { markBad(image, 103); },
                  {"block 103 is marked bad in the image but is good on the Halvorn chip"},
                  {"block 103 is marked bad in the image but is good on the Halvorn chip"}},
        FaultCase{"ChainThroughABadBlock",
                  // "kernel" links from block 10 to 11 again instead of to 100.
                  [](XNandFlash& image) {
                      rewrite(image, rootBlock, 0, [](std::uint8_t* table) { ByteOrder::writeBig16(table + 2 * 10, 11); });
                  },
                  {"file \"kernel\" still uses block 11, which is bad on the Halvorn chip",
                   "file \"kernel\" has 2 blocks in the image but 4 in the Xbox 360 dump",
                   "page 0 of block 100 differs from the Xbox 360 dump's block 100",
                   "the block-table entry of block 100 is 0x000C (0x1FFE in the Xbox 360 dump), though no file uses "
                   "it"},
                  {"file \"kernel\" still uses block 11, which is bad on the Halvorn chip"}},
        FaultCase{"ChangedDirectoryRecord",
                  // The size of "config", the second record, 0x4000 made 0: one that still
                  // fits its chain, as the image alone tells nothing of it.
                  [](XNandFlash& image) {
                      rewrite(image, rootBlock, 1, [](std::uint8_t* records) { records[32 + 26] ^= 0x40; });
                  },
                  {"directory record 2 (file \"config\") changed its name, size or timestamp"},
                  {}},
        FaultCase{"ChangedFileBlock",
                  [](XNandFlash& image) { rewrite(image, 12, 9, [](std::uint8_t* page) { page[300] ^= 0x80; }); },
                  {"file \"kernel\": page 9 of block 12 (block 3 of its chain) differs from the Xbox 360 dump's "
                   "block 12"},
                  {}},
        FaultCase{"RelocatedPageKeepsItsOldBlockId",
                  [](XNandFlash& image) {
                      rewrite(image, 100, 3, [](std::uint8_t* page) { PageSpare::setBlockId(page, 11); });
                  },
                  {"file \"kernel\": page 3 of block 100 (block 2 of its chain) differs from the Xbox 360 dump's "
                   "block 11 under block id 100"},
                  {}},
        FaultCase{"RestoredPageUnderAnotherBlockId",
                  [](XNandFlash& image) {
                      rewrite(image, 40, 5, [](std::uint8_t* page) { PageSpare::setBlockId(page, 41); });
                  },
                  {"file \"moved\": page 5 of block 40 (block 1 of its chain) differs from the Xbox 360 dump's "
                   "block 1000"},
                  // Each page of a file's data names the block it was written to.
                  {"image: page 5 of block 40, in file \"moved\", names block 41: the reader read another block "
                   "at its address"}},
        FaultCase{"DataLeftInABadBlock", [](XNandFlash& image) { image.getPage(50, 5)[10] = 0x00; },
                  {"block 50 is marked bad, but page 5 differs from the bad-block mark (pages 0 and 1 erased with "
                   "an all-zero spare, pages 2 to 31 erased)"},
                  {"block 50 is marked bad, but page 5 differs from the bad-block mark (pages 0 and 1 erased with "
                   "an all-zero spare, pages 2 to 31 erased)"}},
        // A bad block's marked page in a good block: erased data with an
        // all-zero spare fails its EDC check, whatever the dump holds there.
        FaultCase{"BadBlockMarkPageInAGoodBlock",
                  [](XNandFlash& image) { image.writePage(12, 5, badBlockMarkPage(1).data()); },
                  {"the image does not mount: page 5 of block 12 fails its EDC check"},
                  {"the image does not mount: page 5 of block 12 fails its EDC check"}},
        FaultCase{"ChangedFreeBlock",
                  [](XNandFlash& image) { rewrite(image, 103, 2, [](std::uint8_t* page) { page[0] ^= 0x04; }); },
                  {"page 2 of block 103 differs from the Xbox 360 dump's block 103"},
                  {}},
        FaultCase{"RelocatedBlockKeepsItsLink",
                  [](XNandFlash& image) {
                      rewrite(image, rootBlock, 0, [](std::uint8_t* table) { ByteOrder::writeBig16(table + 2 * 11, 12); });
                  },
                  {"the block-table entry of block 11 is 0x000C (0x000C in the Xbox 360 dump), though no file uses "
                   "it and its data moved away"},
                  {}},
        // Block 11's data goes to erased block 200 instead of 100, which keeps its own.
        FaultCase{"MovedIntoABlockThatWasNotFree",
                  [](XNandFlash& image) {
                      for (std::uint32_t page = 0; page < 32; ++page) {
                          image.writePage(200, page, pageBytes(image, 100, page).data());
                          rewrite(image, 200, page, [](std::uint8_t* bytes) { PageSpare::setBlockId(bytes, 200); });
                          image.writePage(100, page, pageBytes(*consoleWithRemap().build(), 100, page).data());
                      }
                      rewrite(image, rootBlock, 0, [](std::uint8_t* table) {
                          ByteOrder::writeBig16(table + 2 * 10, 200);
                          ByteOrder::writeBig16(table + 2 * 200, 12);
                          ByteOrder::writeBig16(table + 2 * 100, 0x1FFE);
                      });
                  },
                  {"file \"kernel\": block 2 of its chain moved from block 11 to block 200, which was no free block "
                   "of type 0 (block type 0x3F)"},
                  {}},
        FaultCase{"ReserveBlockNotErased",
                  [](XNandFlash& image) { image.writePage(1000, 0, ImageBuilder::dataPage(40, 0, 40).data()); },
                  {"page 0 of block 1000 differs from an erased page"},
                  {}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// An image made from a damaged read is never safe to flash, however well
// it matches that read: given the Xbox 360 dump, verify names each damaged
// place of it; without it, those of the image's own file system, which
// keeps the marks of the read.
TEST(Verify, AnImageMadeFromADamagedReadIsNeverSafe)
{
    TempDirectory directory;
    const std::set<std::uint16_t> chipBad = {11};
    const auto damagedRead = [] {
        XNandFlashUPtr read = ImageBuilder().file("kernel", {10, 11, 12, 13}, 0x10000).badBlock(13).usedFreeBlock(100)
                                  .build();
        ReadFaults::droppedPage(11, 0, 0xFF)(*read);
        ReadFaults::droppedPage(12, 0, 0xFF)(*read);
        ReadFaults::droppedPage(10, 0, 0x00)(*read);
        return read;
    };
    damagedRead()->save(directory.file("xbox.bin"));
    XNandFlashUPtr image = damagedRead();
    XNandFlashUPtr device = ImageBuilder::blankDump(chipBad);
    Velarin().generate(image, device);
    image->save(directory.file("image.bin"));
    ImageBuilder::saveBlankDump(directory.file("halvorn.bin"), chipBad);

    const ProcessResult full = runProgram(VELARIN_CLI, {"verify", directory.file("image.bin"),
                                                        directory.file("halvorn.bin"), directory.file("xbox.bin")});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "Xbox 360 dump: page 0 of block 10, in file \"kernel\", reads all 0x00: the reader dropped it\n"
                        "Xbox 360 dump: page 0 of block 11, in file \"kernel\", reads erased: the reader dropped it\n"
                        "Xbox 360 dump: page 0 of block 12, in file \"kernel\", reads erased: the reader dropped it\n"
                        "Xbox 360 dump: block 13, in file \"kernel\", is bad and no reserve block stands in for it: "
                        "its data is lost\n");
    EXPECT_EQ(full.err, cliFailure("image", directory.file("image.bin"), "is not safe to flash: 4 findings",
                                   damagedReadImageHint));

    const ProcessResult alone =
        runProgram(VELARIN_CLI, {"verify", directory.file("image.bin"), directory.file("halvorn.bin")});
    EXPECT_EQ(alone.status, 1);
    // Block 10 read bad and 13 was, so both were restored erased; block 11
    // moved off the chip's bad block, which wrote its page 0 anew.
    EXPECT_EQ(alone.out, "image: block 10, in file \"kernel\", reads erased throughout: the reader dropped it\n"
                         "image: page 0 of block 12, in file \"kernel\", reads erased: the reader dropped it\n"
                         "image: block 13, in file \"kernel\", reads erased throughout: the reader dropped it\n");
    EXPECT_EQ(alone.err, cliFailure("image", directory.file("image.bin"), "is not safe to flash: 3 findings",
                                    damagedReadImageHint));
}

// An Xbox 360 dump whose only root lost its page 0 in reading is told as
// that, not as a dump without a root.
TEST(Verify, NamesTheDroppedPageOfTheXboxDumpsOnlyRoot)
{
    TempDirectory directory;
    XNandFlashUPtr image = consoleWithRemap().build();
    XNandFlashUPtr device = ImageBuilder::blankDump(deviceBad);
    Velarin().generate(image, device);
    image->save(directory.file("image.bin"));
    ImageBuilder::saveBlankDump(directory.file("halvorn.bin"), deviceBad);
    XNandFlashUPtr read = consoleWithRemap().build();
    ReadFaults::droppedPage(rootBlock, 0, 0xFF)(*read);
    read->save(directory.file("xbox.bin"));
    const ProcessResult result = runProgram(VELARIN_CLI, {"verify", directory.file("image.bin"),
                                                          directory.file("halvorn.bin"), directory.file("xbox.bin")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Xbox 360 dump: page 0 of block 1 reads erased, but its later pages hold a newer "
                          "file-system root (sequence 7): the reader dropped it\n");
    EXPECT_EQ(result.err, cliFailure("image", directory.file("image.bin"), "is not safe to flash: 1 finding",
                                     damagedReadImageHint));
}

// The image and the Xbox 360 dump given in generate's order: the check
// passes with the two swapped, and verify says so, with the command in the
// right order, instead of what it finds; also for a chip without bad
// blocks, whose image tells no other way that it was generated.
TEST(Verify, AnImageAndItsXboxDumpSwappedAreToldAsSwapped)
{
    TempDirectory directory;
    const std::string image = directory.file("image.bin");
    const std::string halvorn = directory.file("halvorn.bin");
    const std::string xbox = directory.file("xbox.bin");
    consoleWithRemap().save(xbox);
    for (const std::set<std::uint16_t>& chipBad : {deviceBad, std::set<std::uint16_t>{}}) {
        SCOPED_TRACE(chipBad.size());
        Scenarios::generatedImage(consoleWithRemap(), chipBad)->save(image);
        ImageBuilder::saveBlankDump(halvorn, chipBad);

        const ProcessResult swapped = runProgram(VELARIN_CLI, {"verify", xbox, halvorn, image});
        EXPECT_EQ(swapped.status, 1);
        EXPECT_EQ(swapped.out, "");
        EXPECT_EQ(swapped.err, cliFailure("image", xbox,
                                          "is an Xbox 360 dump, and the Xbox 360 dump '" + image +
                                              "' an image generated from it: the two paths look swapped",
                                          "Give the image first and the Xbox 360 dump last: velarin-cli verify " +
                                              image + " " + halvorn + " " + xbox));
        EXPECT_EQ(runProgram(VELARIN_CLI, {"verify", image, halvorn, xbox}).out, "safe to flash\n");
    }
}

TEST(Verify, DamagedDumpsAreErrorsOfTheirRole)
{
    TempDirectory directory;
    generatedImage()->save(directory.file("image.bin"));
    XNandFlashUPtr device = ImageBuilder::blankDump(deviceBad);
    PageSpare::setBadBlockMarker(device->getPage(7, 0), 0x7F);
    device->save(directory.file("halvorn.bin"));
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"verify", directory.file("image.bin"), directory.file("halvorn.bin")});
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("velarin-cli: error: Halvorn dump '" + directory.file("halvorn.bin") +
                                   "': block 7 has the bad-block marker 0x7F",
                               0),
              0u)
        << result.err;

    ImageBuilder::blankDump(deviceBad)->save(directory.file("chip.bin"));
    const ProcessResult missing =
        runProgram(VELARIN_CLI, {"verify", directory.file("image.bin"), directory.file("chip.bin"),
                                 directory.file("missing.bin")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "velarin-cli: error: Xbox 360 dump '" + directory.file("missing.bin") +
                               "': cannot open: " + systemWords(SystemError::fileNotFound) + "\nhint: Check the file's name and folder, or "
                               "choose the dump again.\n");
}

} // namespace
} // namespace Velarin
