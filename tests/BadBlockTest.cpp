/*
 * Checks how a mounted file system marks blocks bad and restores them. Each test builds a dump in
 * memory, mounts it, calls one or more operations and compares the raw bytes of the image with
 * what should have changed. Blocks change in the image at once, while the block table changes in
 * memory and reaches the root when the flash is released. That is why tests of table entries
 * release first and then read the root, or compare the release with that of a fresh mount.
 */
#include "XFlashFileSystem.h"

#include "PageSpare.h"
#include "support/ImageBuilder.h"
#include "support/Mounting.h"
#include "support/RootView.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace Velarin {
namespace {

using namespace Testing;
using Blocks = std::set<unsigned long>;
using Chain = std::vector<unsigned long>;
constexpr std::uint32_t root = ImageBuilder::defaultRootBlock;

// Files, free blocks of each kind, reserved and lost entries.
ImageBuilder fixture()
{
    // The tests below depend on these numbers. Blocks 100 to 103 are the replacements, taken
    // lowest first, so the first move goes to 100 and the next to 101. The entry of block 50 links
    // to block 51 (0x33), but no file's chain reaches 50, which makes it lost.
    return ImageBuilder()
        .file("chain", {10, 11, 12})
        .file("single", {20})
        .usedFreeBlocks(100, 103)
        .tableEntry(30, 0x1FFB)
        .tableEntry(31, 0x1FFD)
        .tableEntry(40, 0x8001)
        .tableEntry(50, 0x0033);
}

void expectBadBlockMark(const NandFlash& image, std::uint32_t block)
{
    // Goes through all 32 pages, so data left behind in a later page fails as well as a wrong mark
    // in the first ones.
    for (std::uint32_t p = 0; p < 32; ++p)
        EXPECT_EQ(pageBytes(image, block, p), badBlockMarkPage(p)) << "block " << block << " page " << p;
}

XFlashFileSystem::DirectoryEntry entryNamed(const XFlashFileSystem& fs, const std::string& name)
{
    for (const auto& entry : fs.getDirectoryEntries())
        if (entry.name == name)
            return entry;
    // ADD_FAILURE records the failure without stopping the test, so the caller goes on with an
    // empty entry.
    ADD_FAILURE() << "no file " << name;
    return {};
}

// One block to mark bad and what its file should look like afterwards. Block 100 takes the marked
// block's place in chainAfter and takes over its link as replacementEntry: marking 11 in 10, 11,
// 12 gives 10, 100, 12, and the entry of 100 becomes 12.
struct RelocationCase {
    const char* name;
    std::uint16_t block;
    const char* owner;
    Chain chainAfter;
    std::uint16_t replacementEntry;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo(const RelocationCase& c, std::ostream* out) { *out << c.name; }

class Relocation : public testing::TestWithParam<RelocationCase> {};

TEST_P(Relocation, MovesTheDataAndRelinksTheChain)
{
    const RelocationCase& c = GetParam();
    const ImageBuilder builder = fixture();
    std::vector<std::uint8_t> expected = builder.bytes();
    Mounted m = mount(builder);
    m.fs->markBlockBad(c.block);

    // Only the bad block and its replacement changed in the image so far.
    expectBadBlockMark(*m.image, c.block);
    for (std::uint32_t p = 0; p < 32; ++p)
        EXPECT_EQ(pageBytes(*m.image, 100, p), ImageBuilder::dataPage(c.block, p, 100)) << "page " << p;
    // Both blocks have just been checked page by page, so their new bytes go into the expected
    // image, and the comparison then proves that every other block, the root included, is
    // untouched. A block is 32 pages of 528 bytes, 16896 in all, so block 10 starts at byte
    // 168960.
    for (std::uint16_t changed : {c.block, std::uint16_t{100}})
        std::copy_n(m.image->getPage(changed, 0), 16896, expected.begin() + changed * 16896);
    EXPECT_EQ(imageBytes(*m.image), expected);

    EXPECT_EQ(m.fs->getChain(entryNamed(*m.fs, c.owner)), c.chainAfter);
    EXPECT_TRUE(m.fs->isBlockBad(c.block));

    // Releasing writes the changed table to the root. The second mount then has nothing but the
    // image to go by, so it proves that the new chain and the bad block were both stored there.
    XNandFlashUPtr released = m.fs->releaseFlash();
    EXPECT_EQ(rootTableEntry(*released, root, c.block), 0x1FFE);
    EXPECT_EQ(rootTableEntry(*released, root, 100), c.replacementEntry);
    const Mounted again = mount(std::move(released));
    EXPECT_EQ(again.fs->getChain(entryNamed(*again.fs, c.owner)), c.chainAfter);
    EXPECT_EQ(again.fs->getBadBlocks(), Blocks{c.block});
}

// The position decides what has to be relinked. For blocks 10 and 20, the first of their files,
// the directory's start block must change; for 11 and 12 it is the entry of the block before. A
// last block hands on the end mark 0x1FFF.
INSTANTIATE_TEST_SUITE_P(
    ChainPositions, Relocation,
    testing::Values(RelocationCase{"Start", 10, "chain", {100, 11, 12}, 11},
                    RelocationCase{"Middle", 11, "chain", {10, 100, 12}, 12},
                    RelocationCase{"End", 12, "chain", {10, 11, 100}, 0x1FFF},
                    RelocationCase{"SingleBlockFile", 20, "single", {100}, 0x1FFF}),
    [](const testing::TestParamInfo<RelocationCase>& info) { return std::string(info.param.name); });

TEST(MarkBlockBad, BlocksWithoutFileDataAreOnlyErasedAndMarked)
{
    // None of these belongs to a file, so nothing is moved and the table entry stays as it was.
    // Block 100 is also the first replacement candidate, yet it can be marked like the others.
    for (std::uint16_t block : {41, 40, 100}) {
        const ImageBuilder builder = fixture();
        std::vector<std::uint8_t> expected = builder.bytes();
        Mounted m = mount(builder);
        const std::uint16_t entryBefore = rootTableEntry(*m.image, root, block);
        m.fs->markBlockBad(block);
        expectBadBlockMark(*m.image, block);
        std::copy_n(m.image->getPage(block, 0), 16896, expected.begin() + block * 16896);
        EXPECT_EQ(imageBytes(*m.image), expected) << "block " << block;
        EXPECT_EQ(m.fs->getBadBlocks(), Blocks{block});
        XNandFlashUPtr released = m.fs->releaseFlash();
        EXPECT_EQ(rootTableEntry(*released, root, block), entryBefore) << "block " << block;
    }
}

// An image that logs the calls that change it, in order.
class LoggingFlash : public XNandFlash {
public:
    // Fills the blocks directly, past the logged calls, so the log is still empty when the image
    // is mounted.
    explicit LoggingFlash(const ImageBuilder& builder)
    {
        const std::vector<std::uint8_t> bytes = builder.bytes();
        std::copy(bytes.begin(), bytes.end(), getBlock(0));
    }

    void copyBlock(std::uint32_t source, std::uint32_t destination) override
    {
        log.push_back("copy " + std::to_string(source) + " to " + std::to_string(destination));
        XNandFlash::copyBlock(source, destination);
    }
    void eraseBlock(std::uint32_t block) override
    {
        log.push_back("erase " + std::to_string(block));
        XNandFlash::eraseBlock(block);
    }
    void writePage(std::uint32_t block, std::uint32_t page, const std::uint8_t* in) override
    {
        log.push_back("write " + std::to_string(block) + " page " + std::to_string(page));
        XNandFlash::writePage(block, page, in);
    }

    std::vector<std::string> log;
};

// The mark goes on as the chip takes it: the block is erased, then page 0
// and page 1 are written, after any move of its data.
TEST(MarkBlockBad, ErasesTheBlockThenWritesPagesZeroAndOne)
{
    // The copy has to come before the erase, which would destroy the data to be moved. The lists
    // are compared whole, so a change made by mounting would fail the test too.
    const std::vector<std::pair<std::uint16_t, std::vector<std::string>>> cases = {
        {100, {"erase 100", "write 100 page 0", "write 100 page 1"}},
        {10, {"copy 10 to 100", "erase 10", "write 10 page 0", "write 10 page 1"}},
    };
    for (const auto& [block, expected] : cases) {
        // The mount takes ownership of the flash; the plain pointer is kept to read the log and is
        // valid as long as `m` holds the image.
        auto* flash = new LoggingFlash(fixture());
        Mounted m = mount(XNandFlashUPtr(flash));
        m.fs->markBlockBad(block);
        EXPECT_EQ(flash->log, expected) << "block " << block;
    }
}

// The second move must see that 100 is taken although nothing has been released yet, so the table
// in memory has to be current after the first.
TEST(MarkBlockBad, TwoRelocationsTakeDifferentBlocks)
{
    Mounted m = mount(fixture());
    m.fs->markBlockBad(10);
    m.fs->markBlockBad(20);
    EXPECT_EQ(m.fs->getChain(entryNamed(*m.fs, "chain")), (Chain{100, 11, 12}));
    EXPECT_EQ(m.fs->getChain(entryNamed(*m.fs, "single")), Chain{101});
}

TEST(MarkBlockBad, ReplacementSkipsBadErasedAndTypedBlocks)
{
    // Three of the four candidates are ruled out, each for its own reason: 100 has type 5, 101 is
    // bad and 102 is erased. That leaves 103 as the one replacement, and none once it is used.
    XNandFlashUPtr image = fixture().badBlock(101).build();
    std::uint8_t* typed = image->getPage(100, 0);
    PageSpare::setBlockType(typed, 5);
    ImageBuilder::reseal(typed);
    image->eraseBlock(102); // free in the table but erased: type 0x3F
    Mounted m = mount(std::move(image));
    EXPECT_EQ(m.fs->countReplacementBlocks(), 1u);
    m.fs->markBlockBad(20);
    EXPECT_EQ(m.fs->getChain(entryNamed(*m.fs, "single")), Chain{103});
    EXPECT_EQ(m.fs->countReplacementBlocks(), 0u);
}

// `arrange` alters the fixture before it is built. `error` is a reference because type_info cannot
// be copied; the object it names lives until the program ends.
struct FailureCase {
    const char* name;
    std::function<void(ImageBuilder&)> arrange;
    unsigned long block;
    const std::type_info& error;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class MarkFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(MarkFailure, ThrowsAndChangesNothing)
{
    const FailureCase& c = GetParam();
    ImageBuilder builder = fixture();
    c.arrange(builder);
    const std::vector<std::uint8_t> before = builder.bytes();
    Mounted m = mount(builder);
    const auto badBefore = m.fs->getBadBlocks();
    const auto directoryBefore = m.fs->getDirectoryEntries();
    try {
        m.fs->markBlockBad(c.block);
        ADD_FAILURE() << "markBlockBad(" << c.block << ") did not throw";
    } catch (const Exception& error) {
        // The handler takes a base reference, but typeid gives the type actually thrown, so a
        // LostBlockError fails a case that expects a plain Exception.
        EXPECT_EQ(typeid(error), c.error) << typeid(error).name();
        EXPECT_STREQ(error.getFile(), ".\\src\\XFlashFileSystem");
        if (const auto* lost = dynamic_cast<const LostBlockError*>(&error)) {
            EXPECT_EQ(lost->getBlock(), c.block);
        }
    }
    EXPECT_EQ(imageBytes(*m.image), before);
    EXPECT_EQ(m.fs->getBadBlocks(), badBefore);
    EXPECT_EQ(m.fs->getDirectoryEntries(), directoryBefore);
    // The block table is unchanged too: the root written back matches that of a fresh mount.
    Mounted fresh = mount(builder);
    EXPECT_EQ(releasedBytes(*m.fs), releasedBytes(*fresh.fs));
}

const auto noChange = [](ImageBuilder&) {};

// The search for a block's owner has to end on damaged chains. In "loop" 71 links back to 70, so
// the walk must stop there and 72 is lost. In "broken" 80 links to 0x1234 (4660), beyond the last
// block 1023, so 81 is not reached. With block 0 free and in use, the search finds it first and
// reports no replacement, although 100 to 103 are still free.
INSTANTIATE_TEST_SUITE_P(
    Errors, MarkFailure,
    testing::Values(
        FailureCase{"ReservedFFB", noChange, 30, typeid(Exception)},
        FailureCase{"ReservedFFD", noChange, 31, typeid(Exception)},
        FailureCase{"RootWithReservedEntry", noChange, root, typeid(Exception)},
        FailureCase{"RootWithFreeEntry", [](ImageBuilder& b) { b.tableEntry(root, 0x1FFE); }, root,
                    typeid(Exception)},
        FailureCase{"LostBlock", noChange, 50, typeid(LostBlockError)},
        FailureCase{"LoopingChainOwnsNothingElse",
                    [](ImageBuilder& b) { b.file("loop", {70, 71}).tableEntry(71, 70).tableEntry(72, 0x1FFF); }, 72,
                    typeid(LostBlockError)},
        FailureCase{"LinkOutOfRangeEndsTheWalk",
                    [](ImageBuilder& b) { b.file("broken", {80, 81}).tableEntry(80, 0x1234); }, 81,
                    typeid(LostBlockError)},
        FailureCase{"NoReplacementLeft", [](ImageBuilder& b) { b.tableEntry(100, 0x1FFF).tableEntry(101, 0x1FFF)
                                                                   .tableEntry(102, 0x1FFF).tableEntry(103, 0x1FFF); },
                    10, typeid(OutOfBlocksError)},
        FailureCase{"BlockZeroQualifiesFirst", [](ImageBuilder& b) { b.usedFreeBlock(0); }, 10,
                    typeid(OutOfBlocksError)},
        FailureCase{"BlockOutOfRange", noChange, 1024, typeid(InvalidArgumentException)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(MarkBlockBad, AlreadyBadBlockChangesNothing)
{
    const ImageBuilder builder = fixture().badBlock(60);
    Mounted m = mount(builder);
    m.fs->markBlockBad(60);
    EXPECT_EQ(imageBytes(*m.image), builder.bytes());
    Mounted fresh = mount(builder);
    EXPECT_EQ(releasedBytes(*m.fs), releasedBytes(*fresh.fs));
}

TEST(RestoreBlock, RemappedDataComesHomeAndTheReserveIsErased)
{
    const ImageBuilder builder = fixture().file("moved", {59, 60, 61}).remap(60, 1000).badBlock(70);
    Mounted m = mount(builder);
    // Taken before the restore, which erases block 1000. The data must come home byte for byte,
    // spare bytes included.
    const std::vector<std::uint8_t> reserveData = blockBytes(*m.image, 1000);
    std::vector<std::uint8_t> expected = builder.bytes();

    m.fs->restoreBlock(60);
    EXPECT_EQ(blockBytes(*m.image, 60), reserveData);
    EXPECT_EQ(blockBytes(*m.image, 1000), std::vector<std::uint8_t>(16896, 0xFF));
    EXPECT_TRUE(m.fs->getRemappedBlocks().empty());
    EXPECT_FALSE(m.fs->isBlockBad(60));

    // Block 70 is bad without a remap, so there is no data to bring back and it is left erased.
    m.fs->restoreBlock(70);
    EXPECT_EQ(blockBytes(*m.image, 70), std::vector<std::uint8_t>(16896, 0xFF));
    EXPECT_TRUE(m.fs->getBadBlocks().empty());

    for (std::uint32_t block : {60u, 70u, 1000u})
        std::copy_n(m.image->getPage(block, 0), 16896, expected.begin() + block * 16896);
    EXPECT_EQ(imageBytes(*m.image), expected);

    // A restored block counts as good again, so it can be marked bad a second time.
    m.fs->markBlockBad(70);
    EXPECT_TRUE(m.fs->isBlockBad(70));
}

TEST(RestoreBlock, GoodBlockIsRejectedAndNothingChanges)
{
    const ImageBuilder builder = fixture();
    Mounted m = mount(builder);
    try {
        // Block 11 holds file data, which a restore treating it as a bad block without a remap
        // would erase.
        m.fs->restoreBlock(11);
        ADD_FAILURE() << "restoring a good block did not throw";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.getFile(), ".\\src\\XFlashFileSystem");
    }
    EXPECT_EQ(imageBytes(*m.image), builder.bytes());
}

TEST(BadBlocks, AfterReleaseImageOperationsThrowAndQueriesAnswer)
{
    Mounted m = mount(fixture().badBlock(60));
    XNandFlashUPtr image = m.fs->releaseFlash();
    const std::vector<std::uint8_t> released = imageBytes(*image);
    // Blocks 41 and 10 cover marking without and with a move: both must throw once the image is
    // gone. The queries further down still answer, from what the file system holds in memory.
    EXPECT_THROW(m.fs->markBlockBad(41), NullPointerException);
    EXPECT_THROW(m.fs->markBlockBad(10), NullPointerException);
    EXPECT_THROW(m.fs->restoreBlock(60), NullPointerException);
    EXPECT_THROW(m.fs->releaseFlash(), NullPointerException);
    EXPECT_TRUE(m.fs->isBlockBad(60));
    EXPECT_FALSE(m.fs->isBlockBad(41));
    EXPECT_EQ(m.fs->getBadBlocks(), Blocks{60});
    EXPECT_EQ(imageBytes(*image), released);
}

} // namespace
} // namespace Velarin
