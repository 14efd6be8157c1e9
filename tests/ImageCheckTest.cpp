// The image check in its parts: the page digests, the reference of the Xbox
// 360 dump as the console reads it, and the steps of the comparison, each
// on a small image with one planted fault. VerifyTest plants more faults
// and runs them through velarin-cli verify too.
#include "ImageCheck.h"
#include "PageDigests.h"
#include "PageSpare.h"
#include "XboxReference.h"

#include "support/Findings.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"

#include "ByteOrder.h"
#include "Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace Velarin {

namespace {

using namespace Testing;
using Kind = ImageCheck::Finding::Kind;
using PageDigests::PageDigest;
using Scenarios::console;
using Scenarios::consoleWithRemap;

const std::set<std::uint16_t> deviceBad = {11, 50};
constexpr std::uint32_t rootBlock = ImageBuilder::defaultRootBlock;

// The console generated for the Halvorn chip: block 11 of "kernel" moves to
// 100, and "moved" comes home from reserve block 1000 to block 40.
XNandFlashUPtr generatedImage()
{
    return Scenarios::generatedImage(consoleWithRemap(), deviceBad);
}

std::vector<ImageCheck::Finding> check(const XNandFlash& image, const XNandFlash& xbox,
                                       const std::set<std::uint16_t>& deviceBadBlocks)
{
    const XboxReference reference(xbox);
    return ImageCheck::run(image, ImageCheck::readBadBlocks(*ImageBuilder::blankDump(deviceBadBlocks)), &reference);
}

// Changes bytes of a page and gives it a valid EDC again, as a careful forger would.
void rewrite(XNandFlash& image, std::uint32_t block, std::uint32_t page, std::function<void(std::uint8_t*)> change)
{
    change(image.getPage(block, page));
    ImageBuilder::reseal(image.getPage(block, page));
}

// Sets entries of the root's block table, which holds 256 on each even page.
void setTableEntries(XNandFlash& image, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries)
{
    for (const auto& [block, value] : entries)
        rewrite(image, rootBlock, 2 * (block / 256),
                [&](std::uint8_t* table) { ByteOrder::writeBig16(table + 2 * (block % 256), value); });
}

// Copies block `from` onto block `to` under to's block id, as moving a block does.
void moveData(XNandFlash& image, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page) {
        image.writePage(to, page, pageBytes(image, from, page).data());
        rewrite(image, to, page,
                [to](std::uint8_t* bytes) { PageSpare::setBlockId(bytes, static_cast<std::uint16_t>(to)); });
    }
}

// The data of block 11 of "kernel" at `block` instead of block 100, which
// keeps the dump's bytes and entry, as if generating had chosen `block`.
void relocateBlock11To(XNandFlash& image, const XNandFlash& xbox, std::uint16_t block)
{
    moveData(image, 100, block);
    for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; ++page)
        image.writePage(100, page, pageBytes(xbox, 100, page).data());
    setTableEntries(image, {{10, block}, {block, 12}, {100, 0x1FFE}});
}

// --- Page digests -----------------------------------------------------------

// A move rewrites the block id (spare bytes 0-1) and the EDC (bits 6-31 of
// the little-endian word in spare bytes 12-15), and nothing else.
bool isRewrittenByAMove(std::size_t byte, unsigned bit)
{
    return byte == 512 || byte == 513 || byte > 524 || (byte == 524 && bit >= 6);
}

TEST(PageDigests, TellEveryBitOfAPageButLeaveWhatAMoveRewritesOutOfTheMovedDigest)
{
    const Page page = ImageBuilder::dataPage(11, 3, 11);
    const PageDigest original = PageDigests::digest(page.data());
    for (std::size_t byte = 0; byte < page.size(); ++byte)
        for (unsigned bit = 0; bit < 8; ++bit) {
            Page changed = page;
            changed[byte] ^= static_cast<std::uint8_t>(1u << bit);
            const PageDigest digest = PageDigests::digest(changed.data());
            EXPECT_NE(digest.raw, original.raw) << "byte " << byte << ", bit " << bit;
            EXPECT_EQ(digest.moved == original.moved, isRewrittenByAMove(byte, bit))
                << "byte " << byte << ", bit " << bit;
            EXPECT_EQ(PageDigests::movedDigest(changed.data()), digest.moved);
        }

    const Page moved = ImageBuilder::dataPage(11, 3, 100);
    EXPECT_NE(PageDigests::digest(moved.data()).raw, original.raw);
    EXPECT_EQ(PageDigests::digest(moved.data()).moved, original.moved);
}

// The check skips the EDC of pages whose raw digest matches the dump's and
// looks digests up by block and page: both lists must agree page by page.
TEST(PageDigests, OfAnImageGoBlockByBlockAndPageByPage)
{
    const XNandFlashUPtr image = consoleWithRemap().build();
    const std::vector<PageDigest> digests = PageDigests::digests(*image);
    const std::vector<std::uint64_t> raw = PageDigests::rawDigests(*image);
    ASSERT_EQ(digests.size(), std::size_t{XNandFlash::blocks} * XNandFlash::pagesInBlock);
    ASSERT_EQ(raw.size(), digests.size());
    for (const std::uint32_t block : {1u, 10u, 11u, 40u, 500u, 1000u, 1023u})
        for (const std::uint32_t page : {0u, 1u, 31u}) {
            const PageDigest expected = PageDigests::digest(image->getPage(block, page));
            const std::size_t index = PageDigests::pageIndex(block, page);
            EXPECT_EQ(digests[index].raw, expected.raw) << "block " << block << ", page " << page;
            EXPECT_EQ(digests[index].moved, expected.moved) << "block " << block << ", page " << page;
            EXPECT_EQ(raw[index], expected.raw) << "block " << block << ", page " << page;
        }
    Page erased;
    erased.fill(0xFF);
    EXPECT_EQ(PageDigests::erasedDigest().raw, PageDigests::digest(erased.data()).raw);
    EXPECT_EQ(PageDigests::erasedDigest().moved, PageDigests::digest(erased.data()).moved);
}

// --- The reference ----------------------------------------------------------

// Block 40 is bad, and reserve blocks 1000 and 1010 both name it; block 20
// is good, though reserve block 1005 names it; block 70 is bad without a remap.
TEST(XboxReference, UndoesOnlyTheRemapOfABadHomeBlockThatTheMountRecords)
{
    const XNandFlashUPtr xbox =
        consoleWithRemap().remap(40, 1010).staleRemap(40, 1000).staleRemap(20, 1005).badBlock(70).build();
    const XboxReference reference(*xbox);
    struct Undone {
        unsigned long block;
        std::optional<std::uint16_t> from;
        std::uint8_t type;
    };
    const std::uint8_t erased = 0x3F;
    for (const Undone& expected : std::vector<Undone>{
             {40, 1010, 0}, // the highest-numbered reserve block naming it
             {1010, std::nullopt, erased},
             {1000, 1000, 0}, // names a bad block, but the mount took 1010
             {20, 20, 0},
             {1005, 1005, 0}, // names a good block
             {70, std::nullopt, erased},
             {rootBlock, rootBlock, PageSpare::rootBlockType},
             {12, 12, 0},
             {500, 500, erased},
         }) {
        EXPECT_EQ(reference.undoneFrom(expected.block), expected.from) << "block " << expected.block;
        EXPECT_EQ(reference.undoneType(expected.block), expected.type) << "block " << expected.block;
    }
    EXPECT_EQ(reference.getBadBlocks(), (std::set<XFlashLayout::Block>{40, 70}));
    EXPECT_EQ(reference.getRootBlock(), rootBlock);
    EXPECT_EQ(reference.getRootSequence(), ImageBuilder::defaultSequence);
    std::vector<std::pair<std::string, std::vector<unsigned long>>> files;
    for (const XboxReference::File& file : reference.getFiles())
        files.emplace_back(file.entry.name, file.chain);
    EXPECT_EQ(files, (decltype(files){{"kernel", {10, 11, 12, 13}}, {"config", {20}}, {"moved", {40}}}));
}

TEST(XboxReference, OfAMountableDumpThrowsWhereTheMountFails)
{
    XNandFlashUPtr xbox = consoleWithRemap().build();
    xbox->getPage(12, 3)[40] ^= 0x04;
    EXPECT_NO_THROW(XboxReference{*xbox});
    try {
        XboxReference::ofMountableDump(*xbox);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.getReason(), "page 3 of block 12 fails its EDC check");
    }
}

// --- The comparison ---------------------------------------------------------

struct StepCase {
    const char* name;
    std::function<void(XNandFlash& image, const XNandFlash& xbox)> plant;
    std::vector<ImageCheck::Finding> findings;
    ImageBuilder xbox = consoleWithRemap();
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class ComparisonStep : public testing::TestWithParam<StepCase> {};

TEST_P(ComparisonStep, FindsItsKindOfFault)
{
    const StepCase& c = GetParam();
    const XNandFlashUPtr xbox = c.xbox.build();
    XNandFlashUPtr image = Scenarios::generatedImage(c.xbox, deviceBad);
    ASSERT_EQ(check(*image, *xbox, deviceBad), std::vector<ImageCheck::Finding>()) << "before planting";
    c.plant(*image, *xbox);
    EXPECT_EQ(check(*image, *xbox, deviceBad), c.findings);
}

const std::string incompleteMark =
    " differs from the bad-block mark (pages 0 and 1 erased with an all-zero spare, pages 2 to 31 erased)";

INSTANTIATE_TEST_SUITE_P(
    Steps, ComparisonStep,
    testing::Values(
        // A mark wrong only in its spare bytes: the marker still reads bad.
        StepCase{"MarkWithASpareByteOfPage1Set",
                 [](XNandFlash& image, const XNandFlash&) { image.getPage(50, 1)[512 + 9] = 0x01; },
                 {{Kind::badBlocks, "block 50 is marked bad, but page 1" + incompleteMark, 50, 1, ""}}},
        StepCase{"MarkWithABlockIdOnPage0",
                 [](XNandFlash& image, const XNandFlash&) { PageSpare::setBlockId(image.getPage(50, 0), 50); },
                 {{Kind::badBlocks, "block 50 is marked bad, but page 0" + incompleteMark, 50, 0, ""}}},
        // A lower block holds the root's page 0: the mount reads it as the root.
        StepCase{"ShadowedRoot", [](XNandFlash& image, const XNandFlash&) { image.copyBlock(5, 3); },
                 {{Kind::shadowedRoot,
                   "block 3 holds a root page 0 with the sequence number of the root, 7, and lies below the root, "
                   "block 5: a mount would read it as the root",
                   3, 0, ""}},
                 consoleWithRemap().root(5, 7)},
        StepCase{"NewerRoot",
                 [](XNandFlash& image, const XNandFlash&) {
                     image.copyBlock(rootBlock, 6);
                     rewrite(image, 6, 0, [](std::uint8_t* page) { PageSpare::setSequence(page, 8); });
                 },
                 {{Kind::root, "the root is block 6 (sequence 8) but the Xbox 360 dump's is block 1 (sequence 7)", 6,
                   std::nullopt, ""}}},
        // The third record, "moved", ends the directory.
        StepCase{"RecordLost",
                 [](XNandFlash& image, const XNandFlash&) {
                     rewrite(image, rootBlock, 1, [](std::uint8_t* records) { records[2 * 32] = 0x00; });
                 },
                 {{Kind::directory, "the directory holds 2 files but the Xbox 360 dump's holds 3", std::nullopt,
                   std::nullopt, ""}}},
        StepCase{"StartBlockMovedThatNeededNoMove",
                 [](XNandFlash& image, const XNandFlash&) {
                     moveData(image, 20, 103);
                     setTableEntries(image, {{103, 0x1FFF}});
                     rewrite(image, rootBlock, 1,
                             [](std::uint8_t* records) { ByteOrder::writeBig16(records + 32 + 22, 103); });
                 },
                 {{Kind::directory,
                   "directory record 2 (file \"config\") starts at block 103 instead of block 20, which needed no "
                   "move",
                   103, std::nullopt, "config"}}},
        StepCase{"ChainBlockMovedThatNeededNoMove",
                 [](XNandFlash& image, const XNandFlash&) {
                     moveData(image, 12, 103);
                     setTableEntries(image, {{100, 103}, {103, 13}});
                 },
                 {{Kind::fileData,
                   "file \"kernel\": block 3 of its chain moved from block 12 to block 103, which needed no move", 103,
                   std::nullopt, "kernel"}}},
        StepCase{"MovedIntoBlock0",
                 [](XNandFlash& image, const XNandFlash& xbox) { relocateBlock11To(image, xbox, 0); },
                 {{Kind::fileData,
                   "file \"kernel\": block 2 of its chain moved from block 11 to block 0, which generating never "
                   "hands out",
                   0, std::nullopt, "kernel"}}},
        // Block 60 is allocated in no file's chain.
        StepCase{"MovedIntoAnAllocatedBlock",
                 [](XNandFlash& image, const XNandFlash& xbox) { relocateBlock11To(image, xbox, 60); },
                 {{Kind::fileData,
                   "file \"kernel\": block 2 of its chain moved from block 11 to block 60, which was not free "
                   "(block-table value 0x1FFF)",
                   60, std::nullopt, "kernel"}},
                 consoleWithRemap().tableEntry(60, 0x1FFF)},
        // Block 50 is bad on the chip and was free: it may read free, and only free.
        StepCase{"BadBlockThatWasFreeAllocated",
                 [](XNandFlash& image, const XNandFlash&) { setTableEntries(image, {{50, 0x1FFF}}); },
                 {{Kind::tableEntry,
                   "the block-table entry of block 50 is 0x1FFF (0x1FFE in the Xbox 360 dump), though no file uses it",
                   50, std::nullopt, ""}}}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// The dump itself checked for a chip on which its root's block is bad.
TEST(ImageCheck, FindsTheRootOnABlockBadOnTheChip)
{
    const XNandFlashUPtr xbox = console().build();
    EXPECT_EQ(check(*xbox, *xbox, {rootBlock}),
              (std::vector<ImageCheck::Finding>{
                  {Kind::badBlocks, "block 1 is bad on the Halvorn chip but not marked bad in the image", 1,
                   std::nullopt, ""},
                  {Kind::badBlockInUse, "the file-system root lies in block 1, which is bad on the Halvorn chip", 1,
                   std::nullopt, ""}}));
}


// The first finding of each fault names the block, page and file it concerns.
TEST(ImageCheck, FindingsNameTheirBlockPageAndFile)
{
    struct Case {
        std::function<void(XNandFlash&)> plant;
        std::optional<unsigned long> block;
        std::optional<unsigned long> page;
        std::string file;
    };
    const std::vector<Case> cases = {
        {[](XNandFlash& image) { PageSpare::setBadBlockMarker(image.getPage(7, 0), 0x7F); }, 7, 0, ""},
        {[](XNandFlash& image) { image.getPage(100, 4)[77] ^= 0x01; }, 100, 4, ""},
        {[](XNandFlash& image) { image.eraseBlock(50); }, 50, std::nullopt, ""},
        {[](XNandFlash& image) { image.getPage(50, 5)[10] = 0x00; }, 50, 5, ""},
        {[](XNandFlash& image) {
             rewrite(image, rootBlock, 0, [](std::uint8_t* table) { ByteOrder::writeBig16(table + 2 * 10, 11); });
         },
         11, std::nullopt, "kernel"},
        {[](XNandFlash& image) { rewrite(image, 12, 9, [](std::uint8_t* page) { page[300] ^= 0x80; }); }, 12, 9,
         "kernel"},
        {[](XNandFlash& image) {
             rewrite(image, rootBlock, 1, [](std::uint8_t* records) { records[32 + 27] ^= 0x01; });
         },
         std::nullopt, std::nullopt, "config"},
    };
    XNandFlashUPtr xbox = consoleWithRemap().build();
    const XboxReference reference(*xbox);
    XNandFlashUPtr device = ImageBuilder::blankDump(deviceBad);
    const std::set<unsigned long> deviceBadBlocks = ImageCheck::readBadBlocks(*device);
    for (const Case& c : cases) {
        XNandFlashUPtr image = generatedImage();
        c.plant(*image);
        const std::vector<ImageCheck::Finding> findings = ImageCheck::run(*image, deviceBadBlocks, &reference);
        ASSERT_FALSE(findings.empty());
        const ImageCheck::Finding& first = findings.front();
        EXPECT_EQ(first.block, c.block) << first.text;
        EXPECT_EQ(first.page, c.page) << first.text;
        EXPECT_EQ(first.file, c.file) << first.text;
    }
}

// Reserve blocks whose pages name a home block that is good. The console
// reads a reserve block in place of its home block only while the home block
// is bad, so generating leaves both as they are, and the check agrees.
struct RemapCase {
    const char* name;
    ImageBuilder xbox;
    std::set<std::uint16_t> deviceBadBlocks;
    // Blocks that keep the bytes of the Xbox 360 dump.
    std::vector<std::uint32_t> unchanged;
};

void PrintTo(const RemapCase& c, std::ostream* out) { *out << c.name; }

class RemapOfAGoodHomeBlock : public testing::TestWithParam<RemapCase> {};

TEST_P(RemapOfAGoodHomeBlock, IsLeftAloneAndPassesTheCheck)
{
    const RemapCase& c = GetParam();
    XNandFlashUPtr image = Scenarios::generatedImage(c.xbox, c.deviceBadBlocks);
    XNandFlashUPtr xbox = c.xbox.build();
    for (const std::uint32_t block : c.unchanged)
        EXPECT_EQ(blockBytes(*image, block), blockBytes(*xbox, block)) << "block " << block;
    EXPECT_EQ(check(*image, *xbox, c.deviceBadBlocks), std::vector<ImageCheck::Finding>());
}

INSTANTIATE_TEST_SUITE_P(
    Remaps, RemapOfAGoodHomeBlock,
    testing::Values(
        // Reserve block 1005 names block 20, which holds "config".
        RemapCase{"ReserveBlockNamesAFileBlock", console().staleRemap(20, 1005), {11}, {20, 1005}},
        RemapCase{"ReserveBlockIsBadOnTheChip", console().staleRemap(20, 1005), {11, 1005}, {20}},
        // "config" moves with its own data, not that of the reserve block.
        RemapCase{"HomeBlockIsBadOnTheChip", console().staleRemap(20, 1005), {20}, {1005}},
        // Block 40 is bad: its data comes from 1010, the higher of the two.
        RemapCase{"TwoReserveBlocksNameOneHomeBlock", consoleWithRemap().remap(40, 1010).staleRemap(40, 1000),
                  {11}, {1000}},
        RemapCase{"ReserveBlockNamesAFreeBlock", console().staleRemap(101, 992).staleRemap(0, 1023), {}, {101, 992, 0, 1023}}),
    [](const testing::TestParamInfo<RemapCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
