/*
 * Checks what a file system writes into its root block when it gives its flash image back. Each
 * test builds an image, mounts it, which takes over the image, and then releases it to compare
 * whole images or single bytes. Even root pages from 0 to 6 carry the block table and odd pages
 * the 32-byte directory records. An unparsed file system must hand the image back unchanged.
 */
#include "XFlashFileSystem.h"

#include "PageSpare.h"
#include "support/ImageBuilder.h"
#include "support/Mounting.h"
#include "support/RootView.h"

#include <gtest/gtest.h>

namespace Velarin {
namespace {

using namespace Testing;
constexpr std::uint32_t root = 5;
constexpr std::uint32_t sequence = 0x01020304;

// Gives each file one block of its own, from 200 upwards, so that the count alone decides how many
// directory records exist.
ImageBuilder withFiles(int count)
{
    ImageBuilder builder;
    builder.root(root, sequence);
    for (int i = 0; i < count; ++i)
        builder.file("f" + std::to_string(i), {static_cast<std::uint16_t>(200 + i)});
    return builder;
}

TEST(Release, RewritesTheRootCanonicallyAndNothingElse)
{
    const ImageBuilder builder = ImageBuilder().root(root, sequence).file("one", {10}).deletedRecord().file("two", {11, 12});
    XNandFlashUPtr image = builder.build();
    // Leftovers the write-back does not keep: bytes after a name's NUL and spare bytes 7-11.
    std::uint8_t* page1 = image->getPage(root, 1);
    // The name "one" ends with its NUL at byte 3, so byte 10 lies in the unused rest of the
    // 22-byte name field. The EDC covers both changed bytes, hence the reseal.
    page1[10] = 'z';
    page1[512 + 8] = 0x42;
    ImageBuilder::reseal(page1);

    const Mounted m = mount(std::move(image));
    const std::vector<std::uint8_t> released = releasedBytes(*m.fs);
    // The deleted record is gone here, so "two" must move up into the second slot. Comparing the
    // whole image also catches a change outside the root block.
    const ImageBuilder canonical = ImageBuilder().root(root, sequence).file("one", {10}).file("two", {11, 12});
    EXPECT_EQ(released, canonical.bytes());
}

TEST(Release, EveryRootPageCarriesAFullSpare)
{
    const Mounted m = mount(withFiles(0));
    XNandFlashUPtr image = m.fs->releaseFlash();
    for (std::uint32_t p = 0; p < 32; ++p) {
        const std::uint8_t* page = image->getPage(root, p);
        EXPECT_EQ(PageSpare::getBlockId(page), root);
        EXPECT_EQ(PageSpare::getBlockType(page), 0x30);
        EXPECT_EQ(PageSpare::getSequence(page), sequence);
        EXPECT_EQ(PageSpare::getBadBlockMarker(page), 0xFF);
        EXPECT_TRUE(PageSpare::hasValidEdc(page)) << "page " << p;
        for (unsigned i = 7; i < 12; ++i)
            EXPECT_EQ(page[512 + i], 0) << "page " << p << " spare byte " << i;
        // Without files the odd pages have no records, and the table ends with page 6, so only
        // pages 0, 2, 4 and 6 may hold data.
        if (p % 2 == 1 || p >= 8) {
            EXPECT_TRUE(std::all_of(page, page + 512, [](std::uint8_t b) { return b == 0; })) << "page " << p;
        }
    }
}

TEST(Release, RecordLayout)
{
    Mounted m = mount(ImageBuilder().root(root, sequence).file("name21_characters_xyz", {0x123}, 0x102, 0xCAFEF00D)
                          .tableEntry(300, 0x1FFE).tableEntry(301, 0x0ABC));
    XNandFlashUPtr image = m.fs->releaseFlash();
    const std::uint8_t* record = rootRecord(*image, root, 0);
    // After the 22 name bytes come the first block, the size and the timestamp, all big-endian:
    // 0x0123 in bytes 22-23, 0x102 in 24-27 and 0xCAFEF00D in 28-31.
    const std::vector<std::uint8_t> expected = {'n', 'a', 'm', 'e', '2', '1', '_', 'c', 'h', 'a', 'r',
                                                'a', 'c', 't', 'e', 'r', 's', '_', 'x', 'y', 'z', 0,
                                                0x01, 0x23, 0x00, 0x00, 0x01, 0x02, 0xCA, 0xFE, 0xF0, 0x0D};
    EXPECT_EQ(std::vector<std::uint8_t>(record, record + 32), expected);
    // Table entries take two bytes, 256 to a page, so entry 300 is at byte 600 - 512 = 88 of the
    // second table page.
    const std::uint8_t* page2 = image->getPage(root, 2);
    EXPECT_EQ(page2[88], 0x1F);
    EXPECT_EQ(page2[89], 0xFE);
    EXPECT_EQ(page2[90], 0x0A);
    EXPECT_EQ(page2[91], 0xBC);
}

TEST(Release, SeventeenthRecordOpensPageThree)
{
    // A page holds 512 / 32 = 16 records: sixteen files just fill page 1, and the seventeenth,
    // "f16", goes to page 3 because page 2 belongs to the table.
    for (int count : {16, 17}) {
        Mounted m = mount(withFiles(count));
        XNandFlashUPtr image = m.fs->releaseFlash();
        EXPECT_EQ(rootRecord(*image, root, 15)[1], '1') << count; // "f15"
        const std::uint8_t* page3 = image->getPage(root, 3);
        if (count == 16) {
            EXPECT_TRUE(std::all_of(page3, page3 + 512, [](std::uint8_t b) { return b == 0; }));
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(page3)), "f16");
            EXPECT_TRUE(std::all_of(page3 + 32, page3 + 512, [](std::uint8_t b) { return b == 0; }));
        }
    }
}

TEST(Release, FullWidthNameSurvivesARoundTrip)
{
    const std::string name22 = "ABCDEFGHIJKLMNOPQRSTUV";
    Mounted m = mount(ImageBuilder().root(root, sequence).file(name22, {10}));
    XNandFlashUPtr image = m.fs->releaseFlash();
    const std::uint8_t* record = rootRecord(*image, root, 0);
    // A 22-character name leaves no room for a NUL, so its length has to come from the field
    // width; the first block follows at once in byte 22.
    EXPECT_EQ(std::string(record, record + 22), name22);
    EXPECT_EQ(record[22], 0x00);
    EXPECT_EQ(record[23], 10);
    const Mounted again = mount(std::move(image));
    EXPECT_EQ(again.fs->getDirectoryEntries().front().name, name22);
}

TEST(Release, UnparsedFileSystemWritesNothing)
{
    const ImageBuilder builder = ImageBuilder().root(root, sequence).file("f", {10}).badBlock(70);
    Mounted m = mount(builder, false);
    EXPECT_EQ(releasedBytes(*m.fs), builder.bytes());
}

TEST(Release, HandsTheImageBackOnce)
{
    Mounted m = mount(withFiles(1));
    XNandFlashUPtr image = m.fs->releaseFlash();
    // The caller gets the same image object, not a copy. After that the file system holds none, so
    // a second release throws, whether or not it was parsed.
    EXPECT_EQ(image.get(), m.image);
    EXPECT_THROW(m.fs->releaseFlash(), NullPointerException);

    Mounted unparsed = mount(withFiles(1), false);
    unparsed.fs->releaseFlash();
    EXPECT_THROW(unparsed.fs->releaseFlash(), NullPointerException);
}

} // namespace
} // namespace Velarin
