/*
 * Mounts flash images assembled in memory and checks what the mount reports: root block, bad
 * blocks, remaps, directory entries and chains. Tests describe an image to ImageBuilder, may then
 * alter its bytes in place through pageIn, and hand it over to a mount. That mount must either
 * give the expected findings or fail in the way expectMountError checks. A page whose spare was
 * changed is resealed where the mount still has to accept it.
 */
#include "XFlashFileSystem.h"

#include "PageSpare.h"
#include "support/ImageBuilder.h"
#include "support/Mounting.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using namespace Testing;
using Entry = XFlashFileSystem::DirectoryEntry;
using Blocks = std::set<unsigned long>;

std::uint8_t* pageIn(XNandFlash& image, std::uint32_t block, std::uint32_t page)
{
    return image.getPage(block, page);
}

// Takes the image by value, so the caller has to give it up. The constructor gets the local
// pointer by reference and must empty it even when it throws, which the check after the try block
// proves.
void expectMountError(XNandFlashUPtr image, bool parse)
{
    try {
        XFlashFileSystem fs(image, parse);
        ADD_FAILURE() << "the mount succeeded";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.getFile(), ".\\src\\XFlashFileSystem");
    }
    EXPECT_EQ(image.get(), nullptr) << "the failed mount must have taken the image";
}

TEST(Mount, FullMountFindsBadBlocksRemapsRootAndDirectory)
{
    const Mounted m = mount(ImageBuilder()
                                .root(3, 9)
                                .rootCopy(4, 8)
                                .file("first.bin", {10, 11, 12}, 0x102, 0xAABBCCDD)
                                .deletedRecord()
                                .file("second", {60}, 7, 1)
                                .badBlock(50)
                                .remap(60, 1000));
    EXPECT_EQ(m.fs->getRootBlock(), 3u);
    EXPECT_EQ(m.fs->getRootSequence(), 9u);
    // Block 60 was never passed to badBlock: remapping it to 1000 is enough to have it listed as
    // bad.
    EXPECT_EQ(m.fs->getBadBlocks(), (Blocks{50, 60}));
    EXPECT_EQ(m.fs->getRemappedBlocks(), (std::map<unsigned long, unsigned long>{{60, 1000}}));
    // The deleted record between the two files leaves no entry, and the second file keeps its home
    // block 60 rather than the reserve block 1000.
    const std::list<Entry> expected = {{"first.bin", 10, 0x102, 0xAABBCCDD}, {"second", 60, 7, 1}};
    EXPECT_EQ(m.fs->getDirectoryEntries(), expected);
    EXPECT_EQ(m.fs->getChain(expected.front()), (std::vector<unsigned long>{10, 11, 12}));
}

struct RootCase {
    const char* name;
    std::function<void(ImageBuilder&)> arrange;
    unsigned long expectedRoot; // 0: the full mount fails for want of a root
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

class RootChoice : public testing::TestWithParam<RootCase> {};

TEST_P(RootChoice, HighestSequenceWinsAndZeroMeansNone)
{
    ImageBuilder builder;
    GetParam().arrange(builder);
    if (GetParam().expectedRoot == 0)
        return expectMountError(builder.build(), true);
    EXPECT_EQ(mount(builder).fs->getRootBlock(), GetParam().expectedRoot);
}

// Block 0 competes like other candidates, but its winning counts as having no root. With sequence
// 5 in blocks 0 and 7, the tie goes to the lower block 0 and the mount fails; with sequence 6 in
// block 7, block 7 wins.
INSTANTIATE_TEST_SUITE_P(
    Rules, RootChoice,
    testing::Values(
        RootCase{"HighestSequence", [](ImageBuilder& b) { b.root(20, 5).rootCopy(10, 4).rootCopy(30, 6); }, 30},
        RootCase{"EqualSequencesLowestBlock", [](ImageBuilder& b) { b.root(20, 5).rootCopy(10, 5); }, 10},
        RootCase{"SequenceZeroNeverChosen", [](ImageBuilder& b) { b.root(20, 0); }, 0},
        RootCase{"RootInBlockZeroMeansNone", [](ImageBuilder& b) { b.root(0, 5).rootCopy(7, 5); }, 0},
        RootCase{"LaterHigherCandidateBeatsBlockZero", [](ImageBuilder& b) { b.root(0, 5).rootCopy(7, 6); }, 7},
        RootCase{"BadCandidateIgnored", [](ImageBuilder& b) { b.root(20, 5).rootCopy(30, 9).badBlock(30); }, 20}),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

TEST(Mount, RemapRules)
{
    ImageBuilder builder;
    // With 1024 blocks, 32 of them in reserve, the reserve area runs from 992 to 1023, so the
    // remaps of 6 and 7 sit at its two ends. Bad block 1020 adds no remap.
    builder.remap(5, 1000).remap(5, 1010).remap(6, 992).remap(7, 1023).file("f", {5}).usedFreeBlock(991).badBlock(1020);
    XNandFlashUPtr image = builder.build();
    // The block just below the reserve area names another block: no remap.
    std::uint8_t* page = pageIn(*image, 991, 0);
    PageSpare::setBlockId(page, 8);
    ImageBuilder::reseal(page);
    // Reserve 1000 still names 5 too: the higher reserve block wins.
    const Mounted m = mount(std::move(image));
    EXPECT_EQ(m.fs->getRemappedBlocks(), (std::map<unsigned long, unsigned long>{{5, 1010}, {6, 992}, {7, 1023}}));
}

TEST(Mount, ReserveBlockWithAnyTypeRemapsEvenOverAGoodHome)
{
    XNandFlashUPtr image = ImageBuilder().file("f", {5}).build();
    // Data naming home 5 in a reserve block, while block 5 itself is good.
    for (std::uint32_t p = 0; p < 32; ++p)
        image->writePage(1005, p, ImageBuilder::dataPage(5, p, 5).data());
    std::uint8_t* page = pageIn(*image, 1005, 0);
    PageSpare::setBlockType(page, 0x21);
    ImageBuilder::reseal(page);
    EXPECT_EQ(mount(std::move(image)).fs->getRemappedBlocks(), (std::map<unsigned long, unsigned long>{{5, 1005}}));
}

TEST(Mount, EdcIsCheckedOnGoodBlocksOnly)
{
    XNandFlashUPtr corruptGood = ImageBuilder().file("f", {10}).build();
    // One flipped data bit in the last page must fail the mount, so the check has to reach page
    // 31.
    pageIn(*corruptGood, 10, 31)[100] ^= 1;
    expectMountError(std::move(corruptGood), true);

    XNandFlashUPtr corruptSpare = ImageBuilder().file("f", {10}).build();
    // Offset 512 + 9 lies past the 512 data bytes, so this damages the spare instead of the data.
    pageIn(*corruptSpare, 10, 3)[512 + 9] ^= 0x80;
    expectMountError(std::move(corruptSpare), true);

    XNandFlashUPtr corruptBad = ImageBuilder().badBlock(40).build();
    pageIn(*corruptBad, 40, 7)[0] = 0x12;
    EXPECT_EQ(mount(std::move(corruptBad)).fs->getBadBlocks(), Blocks{40});
}

TEST(Mount, InvalidMarkerFailsBothKindsOfMount)
{
    for (bool parse : {true, false}) {
        // Built anew in each pass, because the failed mount takes the image.
        XNandFlashUPtr image = ImageBuilder().build();
        PageSpare::setBadBlockMarker(pageIn(*image, 700, 0), 0x01);
        expectMountError(std::move(image), parse);
    }
}

TEST(Mount, ErasedDumpHasNoRoot)
{
    expectMountError(ImageBuilder::blankDump({}), true);
    EXPECT_TRUE(mount(ImageBuilder::blankDump({}), false).fs->getBadBlocks().empty());
}

TEST(Mount, EmptyPointerThrowsNullPointer)
{
    XNandFlashUPtr empty;
    EXPECT_THROW(XFlashFileSystem(empty, true), NullPointerException);
}

TEST(Mount, UnparsedMountCollectsOnlyBadBlocks)
{
    XNandFlashUPtr image = ImageBuilder().root(3, 9).file("f", {10}).remap(20, 1000).badBlock(1023).build();
    pageIn(*image, 10, 4)[7] ^= 0xFF; // EDC failures do not matter here
    const Mounted m = mount(std::move(image), false);
    // Block 20 is listed because of its remap, although the remap to 1000 itself goes unreported.
    EXPECT_EQ(m.fs->getBadBlocks(), (Blocks{20, 1023}));
    EXPECT_EQ(m.fs->getRootBlock(), 0u);
    EXPECT_TRUE(m.fs->getRemappedBlocks().empty());
    EXPECT_TRUE(m.fs->getDirectoryEntries().empty());
}

} // namespace
} // namespace Velarin
