// The files of a mounted dump as extracting reads them: a file's bytes
// along its chain, cut to its size, with what kept them from being read
// whole. ExtractRunTest writes them through velarin-cli extract.
#include "FileExtraction.h"

#include "support/ImageBuilder.h"
#include "support/ReadFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace Velarin {
namespace {

using namespace Testing;

// The file data a page and a block hold.
constexpr std::uint32_t pageData = XNandFlash::dataBytesInPage;
constexpr std::uint32_t blockData = XNandFlash::pagesInBlock * pageData;

// The dump as extracting mounts it: a page that fails its EDC check is read all the same.
XFlashLayout::FileSystemView mounted(const XNandFlash& image)
{
    XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true, XFlashLayout::noEdcCheck);
    EXPECT_FALSE(fs.failure) << fs.failure->reason;
    return fs;
}

// The file "f" of `image`, read along the chain its mount finds.
FileExtraction::File fileF(const XNandFlash& image)
{
    const XFlashLayout::FileSystemView fs = mounted(image);
    for (const XFlashLayout::FileRecord& file : fs.files)
        if (file.entry.name == "f")
            return FileExtraction::read(image, fs, file);
    ADD_FAILURE() << "no file \"f\"";
    return {};
}

// The data the builder writes into blocks `content`, one after the other, cut to `size`.
std::vector<std::uint8_t> contents(const std::vector<std::uint16_t>& content, std::size_t size)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t block : content)
        for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page) {
            const Page data = ImageBuilder::dataPage(block, page, block);
            bytes.insert(bytes.end(), data.begin(), data.begin() + pageData);
        }
    bytes.resize(size);
    return bytes;
}

// --- A file's bytes ---------------------------------------------------------

struct ReadCase {
    const char* name;
    ImageBuilder dump; // with the file "f"
    // The blocks whose data "f" holds, in order, once the remaps are undone.
    std::vector<std::uint16_t> content;
    std::uint32_t size;
    std::size_t blocks;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class FileBytes : public testing::TestWithParam<ReadCase> {};

TEST_P(FileBytes, AreItsChainsDataCutToItsSize)
{
    const ReadCase& c = GetParam();
    const FileExtraction::File file = fileF(*c.dump.build());
    EXPECT_EQ(file.bytes, contents(c.content, c.size));
    EXPECT_EQ(file.blocks, c.blocks);
    EXPECT_FALSE(file.damage.any()) << FileExtraction::describe(file.damage);
}

INSTANTIATE_TEST_SUITE_P(
    FileExtraction, FileBytes,
    testing::Values(
        ReadCase{"OneBlockEndingMidPage", ImageBuilder().file("f", {10}, 300), {10}, 300, 1},
        ReadCase{"SeveralBlocksEndingMidBlockAndMidPage",
                 ImageBuilder().file("f", {10, 11, 12}, 2 * blockData + 5 * pageData + 100),
                 {10, 11, 12},
                 2 * blockData + 5 * pageData + 100,
                 3},
        ReadCase{"EndingWithABlock", ImageBuilder().file("f", {10, 11}, 2 * blockData), {10, 11}, 2 * blockData, 2},
        // The blocks past the size are not read.
        ReadCase{"ChainLongerThanTheSize", ImageBuilder().file("f", {10, 11, 12}, blockData + 1), {10, 11},
                 blockData + 1, 2},
        ReadCase{"Empty", ImageBuilder().file("f", {10}, 0), {}, 0, 0},
        ReadCase{"ChainAgainstBlockOrder", ImageBuilder().file("f", {30, 12, 21}, 2 * blockData + pageData),
                 {30, 12, 21}, 2 * blockData + pageData, 3},
        // Bad block 40 is read from reserve block 1000, standing in for it.
        ReadCase{"BadBlockInMidChain",
                 ImageBuilder().file("f", {10, 40, 12}, 3 * blockData - 1).remap(40, 1000),
                 {10, 40, 12},
                 3 * blockData - 1,
                 3},
        // Reserve block 1005 names block 20, which is good: it stands in for nothing.
        ReadCase{"ReserveBlockNamingAGoodBlock", ImageBuilder().file("f", {20}, blockData).staleRemap(20, 1005),
                 {20}, blockData, 1}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// --- What kept a file from being read whole ---------------------------------

struct DamageCase {
    const char* name;
    ImageBuilder dump; // with the file "f"
    ReadFaults::Fault fault;
    // The file's bytes: the data of `content`, cut to `size` (or to what
    // the chain holds), as the damaged read changes them.
    std::vector<std::uint16_t> content;
    std::uint32_t size;
    std::function<void(std::vector<std::uint8_t>& bytes)> asRead;
    // What describe() tells; empty for no damage.
    std::string told;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, GivesWhatItHoldsAndTellsWhatKeptItFromBeingReadWhole)
{
    const DamageCase& c = GetParam();
    XNandFlashUPtr image = c.dump.build();
    c.fault(*image);
    const FileExtraction::File file = fileF(*image);
    std::vector<std::uint8_t> expected = contents(c.content, c.size);
    c.asRead(expected);
    EXPECT_EQ(file.bytes, expected);
    EXPECT_EQ(file.damage.any(), !c.told.empty());
    EXPECT_EQ(FileExtraction::describe(file.damage), c.told);
}

const auto asItIs = [](std::vector<std::uint8_t>&) {};

// The byte at `offset` of the file with bit 2 misread, as ReadFaults::misreadBit misreads it.
std::function<void(std::vector<std::uint8_t>&)> misreadAt(std::size_t offset)
{
    return [offset](std::vector<std::uint8_t>& bytes) { bytes[offset] ^= 0x04; };
}

std::function<void(std::vector<std::uint8_t>&)> blankAt(std::size_t offset, std::size_t count, std::uint8_t blank)
{
    return [=](std::vector<std::uint8_t>& bytes) { std::fill_n(bytes.begin() + offset, count, blank); };
}

INSTANTIATE_TEST_SUITE_P(
    FileExtraction, DamagedFile,
    testing::Values(
        DamageCase{"PageFailingItsEdcCheck", ImageBuilder().file("f", {10, 11}, 2 * blockData),
                   ReadFaults::misreadBit(11, 3, 100), {10, 11}, 2 * blockData,
                   misreadAt(blockData + 3 * pageData + 100), "page 3 of block 11 fails its EDC check"},
        // The page is the reserve block's, where the data lies.
        DamageCase{"ReservePageFailingItsEdcCheck", ImageBuilder().file("f", {10, 40}, 2 * blockData).remap(40, 1000),
                   ReadFaults::misreadBit(1000, 2, 7), {10, 40}, 2 * blockData,
                   misreadAt(blockData + 2 * pageData + 7), "page 2 of block 1000 fails its EDC check"},
        // Its own pages give the block's bytes, the bad-block mark's 0xFF,
        // and need not pass their check: the console no longer reads them.
        DamageCase{"BadBlockWithoutAReserveBlock", ImageBuilder().file("f", {34, 35}, 2 * blockData).badBlock(34),
                   ReadFaults::misreadBit(34, 5, 7), {34, 35}, 2 * blockData,
                   [](std::vector<std::uint8_t>& bytes) {
                       std::fill_n(bytes.begin(), blockData, 0xFF);
                       bytes[5 * pageData + 7] = 0xFF ^ 0x04;
                   },
                   "block 34 is bad and no reserve block stands in for it: its data is lost"},
        DamageCase{"DroppedPage", ImageBuilder().file("f", {10, 11}, 2 * blockData),
                   ReadFaults::droppedPage(11, 4, 0xFF), {10, 11}, 2 * blockData,
                   blankAt(blockData + 4 * pageData, pageData, 0xFF),
                   "page 4 of block 11 reads erased: the reader dropped it"},
        // Block 12 and the pages of block 11 after page 0 hold no byte of the file.
        DamageCase{"DamagePastTheLastByte",
                   ImageBuilder().file("f", {10, 11, 12}, blockData + pageData).badBlock(12),
                   ReadFaults::both(ReadFaults::misreadBit(11, 1, 0), ReadFaults::droppedPage(11, 2, 0x00)),
                   {10, 11}, blockData + pageData, asItIs, ""},
        DamageCase{"ChainEndingBeforeTheSize", ImageBuilder().file("f", {36, 37}, 3 * blockData - 10),
                   ReadFaults::intact, {36, 37}, 2 * blockData, asItIs,
                   "its chain ends at block 37, holding 32,768 bytes of its 49,142"},
        DamageCase{"ChainLoopingBeforeTheSize",
                   ImageBuilder().file("f", {37, 38, 39}, 4 * blockData).tableEntry(39, 38), ReadFaults::intact,
                   {37, 38, 39}, 3 * blockData, asItIs,
                   "its chain loops back from block 39 to block 38, holding 49,152 bytes of its 65,536"},
        DamageCase{"ChainBreakingOffAtAFreeEntry",
                   ImageBuilder().file("f", {39}, blockData + 1).tableEntry(39, 0x1FFE), ReadFaults::intact, {39},
                   blockData, asItIs,
                   "its chain breaks off at block 39, whose table entry 0x1FFE names no block, holding 16,384 bytes "
                   "of its 16,385"},
        // What fails its check first, then what the read check finds, then the chain.
        DamageCase{"EveryKindAtOnce", ImageBuilder().file("f", {10, 11}, 3 * blockData),
                   ReadFaults::both(ReadFaults::misreadBit(11, 2, 9), ReadFaults::droppedPage(10, 3, 0xFF)), {10, 11},
                   2 * blockData,
                   [](std::vector<std::uint8_t>& bytes) {
                       misreadAt(blockData + 2 * pageData + 9)(bytes);
                       blankAt(3 * pageData, pageData, 0xFF)(bytes);
                   },
                   "page 2 of block 11 fails its EDC check; page 3 of block 10 reads erased: the reader dropped it; "
                   "its chain ends at block 11, holding 32,768 bytes of its 49,152"},
        // Each block is named, and the first few pages.
        DamageCase{"ManyPagesFailingTheirCheck", ImageBuilder().file("f", {10, 11}, 2 * blockData),
                   ReadFaults::misreadBlocks(10, 11, 3), {10, 11}, 2 * blockData,
                   [](std::vector<std::uint8_t>& bytes) {
                       for (std::size_t page = 0; page < 64; ++page)
                           misreadAt(page * pageData + 3)(bytes);
                   },
                   "64 pages of blocks 10, 11 fail their EDC check: page 0 of block 10, page 1 of block 10, page 2 "
                   "of block 10, page 3 of block 10, page 4 of block 10 and 59 more"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A record whose start block lies past the chip's end, which the builder
// cannot write: the record as a mount reads it, with its start block changed.
TEST(FileExtraction, ReadsNothingOfAFileWhoseStartBlockNamesNoBlock)
{
    const XNandFlashUPtr image = ImageBuilder().file("f", {10}, 300).build();
    const XFlashLayout::FileSystemView fs = mounted(*image);
    XFlashLayout::FileRecord record = fs.files.front();
    record.entry.startBlock = 2000;
    record.chain = XFlashLayout::distinctChain(fs.table, record.entry.startBlock);
    const FileExtraction::File file = FileExtraction::read(*image, fs, record);
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(file.blocks, 0u);
    EXPECT_EQ(FileExtraction::describe(file.damage),
              "its chain holds no block: its start block, 2000, lies outside the chip, holding 0 bytes of its 300");
}

} // namespace
} // namespace Velarin
