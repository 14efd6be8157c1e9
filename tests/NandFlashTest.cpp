#include "NandFlash.h"

#include "FileSave.h"

#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/RandomBytes.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace Velarin {
namespace {

using Testing::imageBytes;
using Testing::randomBytes;
using Testing::readFile;
using Testing::TempDirectory;
using Testing::writeFile;

// These three agree with each other: 32 pages of 528 bytes make a block of 16,896 bytes, and 1024
// such blocks make 17,301,504.
constexpr std::size_t imageSize = 17301504;
constexpr std::size_t blockSize = 16896;
constexpr std::size_t pageSize = 528;

// The random dump is made once, before the first test of the suite, and shared by its tests, so a
// test must copy it before changing bytes. The directory is an ordinary member, and GoogleTest
// builds a new fixture object for each test, so files do not carry over from one test to the next.
class NandFlashTest : public testing::Test {
protected:
    static void SetUpTestSuite() { dump = new std::vector<std::uint8_t>(randomBytes(imageSize, 1)); }
    static void TearDownTestSuite() { delete dump; }

    // The file stays behind as dump.bin after loading, so it appears in later directory listings
    // and can itself be the target of a save.
    XNandFlashUPtr loadDump(const std::vector<std::uint8_t>& bytes)
    {
        writeFile(directory.file("dump.bin"), bytes);
        return XNandFlashUPtr(new XNandFlash(directory.file("dump.bin")));
    }

    static std::vector<std::uint8_t>* dump;
    TempDirectory directory;
};

std::vector<std::uint8_t>* NandFlashTest::dump = nullptr;

TEST(XNandFlash, HasTheXbox360Geometry)
{
    const XNandFlash flash;
    EXPECT_EQ(flash.getBlockCount(), 1024u);
    EXPECT_EQ(flash.getPagesPerBlock(), 32u);
    EXPECT_EQ(flash.getPageDataSize(), 512u);
    EXPECT_EQ(flash.getSpareSize(), 16u);
    EXPECT_EQ(flash.getPageSize(), pageSize);
    EXPECT_EQ(flash.getBlockSize(), blockSize);
    EXPECT_EQ(flash.getReserveBlockCount(), 32u);
    EXPECT_EQ(flash.getImageSize(), imageSize);
}

TEST_F(NandFlashTest, LoadThenSaveReproducesTheFile)
{
    XNandFlashUPtr flash = loadDump(*dump);
    EXPECT_EQ(imageBytes(*flash), *dump);
    flash->save(directory.file("copy.bin"));
    EXPECT_EQ(readFile(directory.file("copy.bin")), *dump);
}

TEST_F(NandFlashTest, LongerFileIsReadUpToTheImageSize)
{
    std::vector<std::uint8_t> longer = *dump;
    longer.insert(longer.end(), 1000, 0x5A);
    XNandFlashUPtr flash = loadDump(longer);
    EXPECT_EQ(imageBytes(*flash), *dump);
}

TEST_F(NandFlashTest, EraseAndCopyTouchExactlyTheirBlock)
{
    XNandFlashUPtr flash = loadDump(*dump);
    std::vector<std::uint8_t> expected = *dump;

    flash->eraseBlock(1023);
    // Block 1023 starts at 1023 * 16,896 = 17,284,608 and is the last one, so the erased range
    // runs to the end of the image.
    std::fill(expected.begin() + 17284608, expected.end(), 0xFF);
    EXPECT_EQ(imageBytes(*flash), expected);

    flash->copyBlock(3, 7);
    // The first argument is the source and the second the destination. The source bytes can come
    // from the untouched dump because the earlier erase did not reach block 3.
    std::copy_n(dump->begin() + 3 * blockSize, blockSize, expected.begin() + 7 * blockSize);
    EXPECT_EQ(imageBytes(*flash), expected);

    // Copying a block onto itself must leave it as it is.
    flash->copyBlock(5, 5);
    EXPECT_EQ(imageBytes(*flash), expected);
}

TEST_F(NandFlashTest, PagesReadAndWriteWithTheirSpare)
{
    XNandFlashUPtr flash = loadDump(*dump);
    std::vector<std::uint8_t> page(pageSize);
    // Page 31 of block 1023 is the last page of the image, so it must equal the final 528 bytes of
    // the dump.
    flash->readPage(1023, 31, page.data());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), dump->end() - pageSize));

    const std::vector<std::uint8_t> written = randomBytes(pageSize, 2);
    flash->writePage(17, 4, written.data());
    flash->readPage(17, 4, page.data());
    EXPECT_EQ(page, written);

    std::vector<std::uint8_t> expected = *dump;
    // Page 4 of block 17 starts at 17 * 16,896 + 4 * 528 = 289,344.
    std::copy(written.begin(), written.end(), expected.begin() + 17 * blockSize + 4 * pageSize);
    EXPECT_EQ(imageBytes(*flash), expected);
}

TEST_F(NandFlashTest, OutOfRangeNumbersThrowAndChangeNothing)
{
    XNandFlashUPtr flash = loadDump(*dump);
    std::vector<std::uint8_t> page(pageSize, 0);
    // Block 1024 and page 32 are the first numbers out of range, since counting starts at 0. Block
    // 0xFFFFFFFF is the largest 32-bit number: adding 1 to it in 32 bits would wrap to 0, so a
    // range check written that way would let it through.
    const std::vector<std::function<void()>> calls = {
        [&] { flash->readPage(1024, 0, page.data()); },   [&] { flash->readPage(0, 32, page.data()); },
        [&] { flash->writePage(1024, 0, page.data()); },  [&] { flash->writePage(0, 32, page.data()); },
        [&] { flash->writePage(0xFFFFFFFF, 0, page.data()); },
        [&] { flash->copyBlock(0, 1024); },               [&] { flash->copyBlock(1024, 0); },
        [&] { flash->eraseBlock(1024); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " did not throw";
        } catch (const InvalidArgumentException& error) {
            EXPECT_STREQ(error.getFile(), ".\\src\\NandFlash") << "call " << i;
        }
    }
    // One comparison after all the calls is enough: the page buffer holds zeros, which would stand
    // out against the random dump if a rejected write had gone through.
    EXPECT_EQ(imageBytes(*flash), *dump);
}

TEST_F(NandFlashTest, UnreadableOrShortFilesAreRejectedWithTheirPathAndWhy)
{
    writeFile(directory.file("empty.bin"), {});
    // One byte short of a full dump, the closest size that must still be refused.
    writeFile(directory.file("short.bin"), std::vector<std::uint8_t>(dump->begin(), dump->end() - 1));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {directory.file("missing.bin"), "cannot open: " + Testing::systemWords(Testing::SystemError::fileNotFound)},
        {directory.file("empty.bin"), "is empty (0 bytes)"},
        {directory.file("short.bin"), "is 17,301,503 bytes; a 16 MB small-block dump with spare areas has 17,301,504"},
        {directory.path(), "is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            XNandFlash flash(path);
            ADD_FAILURE() << path << " was accepted";
        } catch (const IOError& error) {
            EXPECT_STREQ(error.getFile(), ".\\src\\NandFlash");
            EXPECT_EQ(error.getPath(), path);
            EXPECT_EQ(error.getReason(), reason);
        }
    }
}

// What a file of the wrong size is told, and what to do: a file longer
// than a dump says which bytes are used; one far smaller than a dump, under
// half of it, is no read that stopped early.
TEST(DumpSize, SaysWhatAFileOfTheWrongSizeProbablyIs)
{
    // Ends without a full stop because the cases below finish the sentence, either with a full
    // stop or with the clause about big-block flash.
    const std::string used =
        "Make sure this is the dump you meant: its first 17,301,504 bytes are used as a 16 MB small-block dump";
    const std::string cutShort =
        "The dump is cut short: read the chip again and check two reads with velarin-cli compare.";
    const std::string notADump =
        "This file is not a dump: choose the file the reader saved from the chip (17,301,504 bytes).";
    // The exact size gives neither reason nor hint. Half of it, 8,650,752 bytes, still counts as a
    // dump cut short, while 8,650,751 is called far too small. For longer files the ignored part
    // is the size less 17,301,504, so 276,824,064 leaves 259,522,560.
    const struct {
        std::uint64_t size;
        std::string reason;
        std::string hint;
    } cases[] = {
        {imageSize, "", ""},
        {imageSize + 1000, "is 17,302,504 bytes; only its first 17,301,504 bytes are used (1,000 ignored)",
         used + "."},
        {276824064,
         "is 276,824,064 bytes: the size of a 256 MB big-block dump; only its first 17,301,504 bytes are used "
         "(259,522,560 ignored)",
         used + ", and a big-block flash cannot be prepared with Velarin."},
        {553648128,
         "is 553,648,128 bytes: the size of a 512 MB big-block dump; only its first 17,301,504 bytes are used "
         "(536,346,624 ignored)",
         used + ", and a big-block flash cannot be prepared with Velarin."},
        {imageSize / 2, "is 8,650,752 bytes; a 16 MB small-block dump with spare areas has 17,301,504", cutShort},
        {imageSize / 2 - 1,
         "is 8,650,751 bytes, far too small for a dump; a 16 MB small-block dump with spare areas has 17,301,504",
         notADump},
        {1, "is 1 byte, far too small for a dump; a 16 MB small-block dump with spare areas has 17,301,504",
         notADump},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeDumpSize(c.size, imageSize), c.reason) << c.size;
        EXPECT_EQ(dumpSizeHint(c.size, imageSize).forCommandLine(), c.hint) << c.size;
    }
}

TEST_F(NandFlashTest, SaveReplacesALongerFileAndTheLoadedDumpItself)
{
    const std::string longer = directory.file("longer.bin");
    // The old file is 4,096 bytes longer than the image, so a save that overwrote it without
    // dropping the tail would fail the comparison.
    writeFile(longer, std::vector<std::uint8_t>(imageSize + 4096, 0x11));
    XNandFlashUPtr flash = loadDump(*dump);
    flash->save(longer);
    EXPECT_EQ(readFile(longer), *dump);

    // Makes the image differ from the file it was loaded from, so that the comparison after the
    // save proves the file was really rewritten.
    flash->eraseBlock(0);
    flash->save(directory.file("dump.bin"));
    EXPECT_EQ(readFile(directory.file("dump.bin")), imageBytes(*flash));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"dump.bin", "longer.bin"}));
}

// The ways an image is saved: at once, and written ahead, then put in
// place beside a copy kept of the file it replaces.
enum class SaveWay { atOnce, pending };

const SaveWay saveWays[] = {SaveWay::atOnce, SaveWay::pending};

std::string nameOf(SaveWay way)
{
    switch (way) {
    case SaveWay::atOnce:
        return "at-once";
    case SaveWay::pending:
        return "pending";
    }
    return "";
}

void saveImage(const NandFlash& flash, const std::string& path, SaveWay way)
{
    SCOPED_TRACE(nameOf(way));
    if (way == SaveWay::atOnce) {
        flash.save(path);
        return;
    }
    FileSave::PendingSave pending(flash.getPage(0, 0), flash.getImageSize(), path);
    pending.finish();
}

// Windows files have no permission bits: there each way of saving is held
// to its bytes alone.
TEST_F(NandFlashTest, NewFileGetsTheUsualPermissionsAndAReplacedFileKeepsItsOwn)
{
    const XNandFlash flash;
    for (const SaveWay way : saveWays) {
        const std::string created = directory.file("new-" + nameOf(way) + ".bin");
        const std::string replaced = directory.file("private.bin");
        writeFile(replaced, {1, 2, 3});
#ifdef _WIN32
        saveImage(flash, created, way);
        saveImage(flash, replaced, way);
#else
        // The mask decides the mode of a new file: 0666 without the bits in 022 gives 0644. It is
        // fixed here so the result does not depend on the user's settings, and put back afterwards
        // because it belongs to the whole process.
        const mode_t previous = ::umask(022);
        saveImage(flash, created, way);
        ::umask(previous);
        struct stat status;
        ASSERT_EQ(::stat(created.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);

        // 0600 differs from the 0644 a new file gets above, so a save that put a fresh file in
        // place without carrying the old mode over would be noticed.
        ASSERT_EQ(::chmod(replaced.c_str(), 0600), 0);
        saveImage(flash, replaced, way);
        ASSERT_EQ(::stat(replaced.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
        EXPECT_EQ(readFile(created), imageBytes(flash));
        EXPECT_EQ(readFile(replaced), imageBytes(flash));
    }
}

#ifndef _WIN32
// Saves over a file of 5,000 bytes while the process may write files of at
// most `limit` bytes; the failure tells the room the save takes, with the
// copy of that file where one is kept.
void saveWithFileSizeLimit(const NandFlash& flash, const std::string& path, rlim_t limit, SaveWay way)
{
    struct rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and the save can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one again at the end.
    limited.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    try {
        saveImage(flash, path, way);
        ADD_FAILURE() << "save past the file size limit did not throw";
    } catch (const IOError& error) {
        EXPECT_EQ(error.getPath(), path);
        // The pending way also needs room for the copy of the 5,000-byte file: 17,301,504 + 5,000
        // = 17,306,504.
        EXPECT_EQ(error.getHint(), way == SaveWay::pending
                                       ? "Free space on that disk (the copy and the new image take 17,306,504 "
                                         "bytes) or choose another folder."
                                       : "Free space on that disk (the image takes 17,301,504 bytes) or choose "
                                         "another folder.");
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}
#endif

TEST_F(NandFlashTest, FailedSaveLeavesTheExistingFileAndNoTemporaryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << Testing::noFileSizeLimitOnWindows;
#else
    const std::vector<std::uint8_t> old = randomBytes(5000, 3);
    writeFile(directory.file("out.bin"), old);
    const XNandFlash flash;
    for (const SaveWay way : saveWays) {
        // The limit of 1,048,576 bytes lies between the 5,000 bytes of the old file and the size
        // of the image, so a copy of the old file fits but the image does not.
        saveWithFileSizeLimit(flash, directory.file("out.bin"), 1 << 20, way);
        EXPECT_EQ(readFile(directory.file("out.bin")), old);
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
    }
#endif
}

TEST_F(NandFlashTest, SaveIntoAMissingDirectoryOrOntoADirectoryFails)
{
    const XNandFlash flash;
    const std::string inMissing = directory.file("missing/out.bin");
    EXPECT_THROW(flash.save(inMissing), IOError);
    ASSERT_TRUE(std::filesystem::create_directory(Testing::fsPath(directory.file("sub"))));
    try {
        flash.save(directory.file("sub"));
        ADD_FAILURE() << "saving onto a directory did not throw";
    } catch (const IOError& error) {
        EXPECT_EQ(error.getPath(), directory.file("sub"));
    }
    // The only entry is the directory made by the test: the first save must not create the missing
    // folder, and the second must leave no temporary file beside its target.
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(TempDirectory::isEmpty(directory.file("sub")));
}

} // namespace
} // namespace Velarin
