// The extract run through velarin-cli extract: the files of a composed dump
// written byte for byte into a folder, each kind of name unsafe in a folder
// written under its escaped form and nowhere else, damage told and the file
// written all the same, and the errors of a dump, a name and a folder.
#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace Velarin {
namespace {

using namespace Testing;

// The bytes the builder gives a file on `chain`, cut to `size`.
std::vector<std::uint8_t> contents(const std::vector<std::uint16_t>& chain, std::size_t size)
{
    // Each block gives 32 pages of 512 data bytes, 0x4000 in all; what a Page holds past those 512
    // is left out. For "several", three blocks give 49,152 bytes, cut to 2 * 0x4000 + 700 =
    // 33,468.
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t block : chain)
        for (std::uint32_t page = 0; page < 32; ++page) {
            const Page data = ImageBuilder::dataPage(block, page, block);
            bytes.insert(bytes.end(), data.begin(), data.begin() + 512);
        }
    bytes.resize(size);
    return bytes;
}

struct Extracted {
    const char* name;
    std::vector<std::uint16_t> chain;
    std::uint32_t size;
    const char* safeName; // where it differs from the name
};

const std::vector<Extracted> files = {
    {"one", {10}, 300, nullptr},
    {"several", {11, 12, 13}, 2 * 0x4000 + 700, nullptr},
    {"abcdefghijklmnopqrstuv", {14}, 512, nullptr},
    {"remapped", {20}, 0x4000, nullptr},
    {"a/b", {40}, 10, "a%2Fb"},
    {"..\\x", {41}, 10, "..%5Cx"},
    {"..", {42}, 10, "%2E%2E"},
    {"Con.txt", {43}, 10, "%43on.txt"},
    {"con .txt", {53}, 10, "%63on .txt"},
    {"com0", {54}, 10, "%63om0"},
    {"a?b", {44}, 10, "a%3Fb"},
    {"end.", {45}, 10, "end%2E"},
    {"tab\t", {46}, 10, "tab%09"},
    {"Kernel", {47}, 10, nullptr},
    {"kernel", {48}, 10, "%6B%65%72%6E%65%6C"},
    {"KERNEL", {49}, 10, "%4B%45%52%4E%45%4C"},
    {"twice", {50}, 10, nullptr},
    {"twice", {51}, 10, "twice~2"},
    {"twice", {52}, 10, "twice~3"},
};

class ExtractCommand : public testing::Test {
protected:
    void SetUp() override
    {
        ImageBuilder builder;
        for (const Extracted& file : files)
            builder.file(file.name, file.chain, file.size);
        builder.remap(20, 1000).save(dump);
    }

    // Declared before dump and out, which are initialized from it: members are initialized in
    // declaration order.
    TempDirectory directory;
    const std::string dump = directory.file("xbox.bin");
    const std::string out = directory.file("out");
};

std::string in(const std::string& folder, const std::string& name)
{
    return folder + TempDirectory::separator + name;
}

TEST_F(ExtractCommand, WritesEachFileByteForByteUnderASafeNameAndNothingElse)
{
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", dump, out});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> written;
    for (const Extracted& file : files) {
        const std::string safe = file.safeName != nullptr ? file.safeName : file.name;
        written.push_back(safe);
        EXPECT_EQ(readFile(in(out, safe)), contents(file.chain, file.size)) << file.name;
        if (file.safeName != nullptr) {
            EXPECT_NE(result.out.find("  written as " + safe + "\n"), std::string::npos) << result.out;
        }
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(TempDirectory::entriesOf(out), written);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"out", "xbox.bin"}));
    EXPECT_NE(result.out.find("several  33,468 bytes  3 blocks\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Extracted 19 files ("), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

// Each kind of damage in a file of its own, with the bytes written for it:
// its size, or what a chain that ends before the size holds.
struct Damaged {
    const char* name;
    std::vector<std::uint16_t> chain;
    std::uint32_t size;
    const char* told; // the warning's account, after its head; none for an undamaged file
    std::uint32_t written;
};

const std::vector<Damaged> damagedFiles = {
    {"misread", {30}, 2048, "2 pages of block 30 fail their EDC check: pages 1, 3", 2048},
    {"misread twice", {43, 44}, 0x8000,
     "2 pages of blocks 43, 44 fail their EDC check: page 2 of block 43, page 5 of block 44", 0x8000},
    {"dropped", {31, 32}, 0x8000,
     "page 0 of block 32 reads erased: the reader dropped it",
     0x8000},
    {"dropped zero", {33}, 0x4000,
     "page 0 of block 33 reads all 0x00: the reader dropped it", 0x4000},
    {"bad", {34, 35}, 0x8000, "block 34 is bad and no reserve block stands in for it: its data is lost", 0x8000},
    {"lost", {45, 46}, 0x8000, "block 46 reads erased throughout: the reader dropped it", 0x8000},
    {"ends", {36}, 0x4000 + 100, "its chain ends at block 36, holding 16,384 bytes of its 16,484", 0x4000},
    {"loops", {37, 38}, 3 * 0x4000,
     "its chain loops back from block 38 to block 37, holding 32,768 bytes of its 49,152", 0x8000},
    {"leaves", {39}, 0x4000 + 1,
     "its chain breaks off at block 39, whose table entry 0x0500 names no block, holding 16,384 bytes of its 16,385",
     0x4000},
    // What fails its check is told first, where a long list cannot hide it.
    {"both", {40, 41}, 0x8000,
     "page 3 of block 41 fails its EDC check; page 0 of block 40 reads erased: the reader "
     "dropped it",
     0x8000},
    // The file system fills a block from page 0 on: an erased end past the
    // page of the file's last byte is no damage.
    {"in part", {42}, 5 * 512, nullptr, 5 * 512},
};

TEST(ExtractDamage, WritesWhatCanBeReadOfEachFileAndTellsWhatNotWithOneHint)
{
    ImageBuilder builder;
    for (const Damaged& file : damagedFiles)
        builder.file(file.name, file.chain, file.size);
    XNandFlashUPtr image = builder.badBlock(34).tableEntry(38, 37).tableEntry(39, 0x0500).build();
    for (const ReadFaults::Fault& fault :
         {ReadFaults::misreadBit(30, 1, 5), ReadFaults::misreadBit(30, 3, 5), ReadFaults::droppedPage(32, 0, 0xFF), ReadFaults::droppedPage(33, 0, 0x00),
          ReadFaults::droppedPage(40, 0, 0xFF), ReadFaults::misreadBit(41, 3, 7), ReadFaults::misreadBit(43, 2, 9),
          ReadFaults::misreadBit(44, 5, 9),
          // In a record past the directory's end, and a page of records
          // after it: the files read alike.
          ReadFaults::misreadBit(ImageBuilder::defaultRootBlock, 1, 32 * 12 + 5),
          ReadFaults::droppedPage(ImageBuilder::defaultRootBlock, 3, 0xFF)})
        fault(*image);
    for (std::uint32_t page = 5; page < 32; ++page)
        ReadFaults::droppedPage(42, page, 0xFF)(*image);
    for (std::uint32_t page = 0; page < 32; ++page)
        ReadFaults::droppedPage(46, page, 0xFF)(*image);
    const TempDirectory directory;
    image->save(directory.file("xbox.bin"));
    const std::string out = directory.file("out");
    // A better read of one file, kept when the damaged one replaces it.
    std::filesystem::create_directory(fsPath(out));
    writeFile(in(out, "misread"), contents({30}, 2048));

    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", directory.file("xbox.bin"), out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("kept as '" + in(out, "misread.orig") +
                              "'\nhint: The file written in its place is damaged, as told above: the kept copy may "
                              "hold it whole, so compare the two before you delete either.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("misread  2,048 bytes  1 block  damaged\n"), 0U) << result.out;
    EXPECT_NE(result.out.find("\nin part  2,560 bytes  1 block\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" into " + out + ", 10 of them damaged, as the warnings tell.\n"), std::string::npos)
        << result.out;
    for (const Damaged& file : damagedFiles) {
        SCOPED_TRACE(file.name);
        const std::string head = "file \"" + std::string(file.name) + "\" is written with what could be read of it: ";
        if (file.told != nullptr)
            EXPECT_NE(result.err.find(head + file.told + "\n"), std::string::npos) << result.err;
        else
            EXPECT_EQ(result.err.find(head), std::string::npos) << result.err;
        EXPECT_EQ(readFile(in(out, file.name)).size(), file.written);
    }
    EXPECT_NE(result.err.find("dump '" + directory.file("xbox.bin") +
                              "': the root block, which holds the block table and the directory, is damaged: page "
                              "1 of block 1 fails its EDC check; page 3 of block 1 reads erased (all 0xFF); the "
                              "files' names, sizes and chains may be misread\n"),
              std::string::npos)
        << result.err;
    // The misread bit is the only byte that differs.
    const std::vector<std::uint8_t> expected = contents({30}, 2048);
    const std::vector<std::uint8_t> read = readFile(in(out, "misread"));
    EXPECT_EQ(std::mismatch(read.begin(), read.end(), expected.begin()).first - read.begin(), 512 + 5);
    const std::string hint = "hint: Read the NAND again and merge";
    EXPECT_NE(result.err.find(hint), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(hint), result.err.rfind(hint)) << "one hint for all damaged files:\n" << result.err;
}

// The block table ends at page 6: a mount reads no even page after it, so
// damage there, dropped or misread, is no damage to the root, and the
// warning names page 6 alone.
TEST(ExtractDamage, TellsOfTheRootOnlyThePagesAMountReads)
{
    XNandFlashUPtr image = ImageBuilder().file("one", {10}, 300).build();
    ReadFaults::misreadBit(ImageBuilder::defaultRootBlock, 6, 5)(*image);
    for (std::uint32_t page = 8; page < 32; page += 2)
        (page % 4 == 0 ? ReadFaults::droppedPage(ImageBuilder::defaultRootBlock, page, 0xFF)
                       : ReadFaults::misreadBit(ImageBuilder::defaultRootBlock, page, 5))(*image);
    const TempDirectory directory;
    image->save(directory.file("xbox.bin"));
    const std::string out = directory.file("out");
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", directory.file("xbox.bin"), out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("dump '" + directory.file("xbox.bin") +
                              "': the root block, which holds the block table and the directory, is damaged: page "
                              "6 of block 1 fails its EDC check; the files' names, sizes and chains may be "
                              "misread\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(in(out, "one")), contents({10}, 300));
}

// The newest root's page 0 dropped: the mount takes an older root, which
// extract warns of, or finds none, which it tells as the dropped page.
TEST(ExtractDamage, TellsOfANewerRootWhosePageZeroWasDropped)
{
    const std::string newer = "page 0 of block 1 reads erased, but its later pages hold a newer file-system root "
                              "(sequence 7): the reader dropped it";
    const TempDirectory directory;
    XNandFlashUPtr withOlder = ImageBuilder().file("one", {10}, 300).rootCopy(5, 3).build();
    ReadFaults::droppedPage(ImageBuilder::defaultRootBlock, 0, 0xFF)(*withOlder);
    withOlder->save(directory.file("older.bin"));
    const ProcessResult older = runProgram(VELARIN_CLI, {"extract", directory.file("older.bin"), directory.file("a")});
    EXPECT_EQ(older.status, 0) << older.err;
    EXPECT_EQ(older.err.find("velarin-cli: warning: dump '" + directory.file("older.bin") +
                             "': the read is damaged: " + newer + "\n"),
              0u)
        << older.err;

    XNandFlashUPtr alone = ImageBuilder().file("one", {10}, 300).build();
    ReadFaults::droppedPage(ImageBuilder::defaultRootBlock, 0, 0xFF)(*alone);
    alone->save(directory.file("alone.bin"));
    const ProcessResult none = runProgram(VELARIN_CLI, {"extract", directory.file("alone.bin"), directory.file("b")});
    EXPECT_EQ(none.status, 7);
    EXPECT_EQ(none.err, cliFailure("dump", directory.file("alone.bin"), "the read is damaged: " + newer,
                                   damagedPlacesHint));
    EXPECT_FALSE(std::filesystem::exists(fsPath(directory.file("b"))));
}

TEST_F(ExtractCommand, TakesAFileByItsNameOnFlashOrTheNameItIsWrittenUnder)
{
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", dump, out, "a/b", "%43on.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TempDirectory::entriesOf(out), (std::vector<std::string>{"%43on.txt", "a%2Fb"}));

    // A name on flash comes first where it is also the name another file is written under.
    ImageBuilder().file("con", {10}, 10).file("%63on", {11}, 10).save(directory.file("both.bin"));
    const std::string both = directory.file("both");
    ASSERT_EQ(runProgram(VELARIN_CLI, {"extract", directory.file("both.bin"), both, "%63on"}).status, 0);
    EXPECT_EQ(TempDirectory::entriesOf(both), std::vector<std::string>{"%2563on"});
}

TEST_F(ExtractCommand, KeepsAFileItReplacesAsOrig)
{
    runProgram(VELARIN_CLI, {"extract", dump, out, "one"});
    // Other bytes than the dump's file, so the second run has something to keep.
    writeFile(in(out, "one"), {1, 2, 3});
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", dump, out, "one"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(in(out, "one.orig")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(readFile(in(out, "one")), contents({10}, 300));
}

// A copy kept of a file in the folder takes no name that the run writes
// after it, where it would be replaced in turn.
TEST(ExtractKeeping, KeptCopiesTakeNoNameTheDumpWrites)
{
    const TempDirectory directory;
    ImageBuilder().file("x", {10}, 10).file("x.orig", {11}, 10).save(directory.file("xbox.bin"));
    const std::string out = directory.file("out");
    std::filesystem::create_directory(fsPath(out));
    writeFile(in(out, "x"), {1, 2, 3});
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", directory.file("xbox.bin"), out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "velarin-cli: warning: extracted file '" + in(out, "x") + "': held other bytes: kept as '" +
                              in(out, "x.orig.1") + "'\n");
    EXPECT_EQ(readFile(in(out, "x.orig.1")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(readFile(in(out, "x.orig")), contents({11}, 10));
    EXPECT_EQ(TempDirectory::entriesOf(out), (std::vector<std::string>{"x", "x.orig", "x.orig.1"}));
}

// What stands in the folder under a file's name and may not be replaced
// by it stops the run there: a link, which could lead out of the folder,
// is never written through.
TEST_F(ExtractCommand, WritesNothingThroughWhatStandsInTheFolder)
{
    const std::string outside = directory.file("outside.bin");
    writeFile(outside, {7});
    const struct {
        const char* name;
        bool onWindows;
        std::function<void(const std::string& path)> place;
        const char* told;
    } obstacles[] = {
        {"a link to a file outside", false,
         [&](const std::string& path) { std::filesystem::create_symlink(fsPath(outside), fsPath(path)); },
         "is a link: no file is written through a link, which may lead out of the folder"},
        {"a link to no file yet", false,
         [&](const std::string& path) {
             std::filesystem::create_symlink(fsPath(directory.file("new.bin")), fsPath(path));
         },
         "is a link: no file is written through a link, which may lead out of the folder"},
        {"a folder", true, [](const std::string& path) { std::filesystem::create_directory(fsPath(path)); },
         "is a directory"},
    };
    for (const auto& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        if (onWindows && !obstacle.onWindows)
            continue; // a symbolic link on Windows takes a privilege
        std::filesystem::remove_all(fsPath(out));
        std::filesystem::create_directory(fsPath(out));
        obstacle.place(in(out, "one"));
        const ProcessResult result = runProgram(VELARIN_CLI, {"extract", dump, out, "one"});
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, "velarin-cli: error: extracted file '" + in(out, "one") + "': " + obstacle.told +
                                  "\nhint: Move it out of the folder, or extract into another folder.\n");
        EXPECT_EQ(readFile(outside), std::vector<std::uint8_t>{7});
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{"out", "outside.bin", "xbox.bin"}));
    }
    if (onWindows)
        return;
    // DIR itself a link that leads nowhere.
    std::filesystem::create_symlink(fsPath(directory.file("nowhere")), fsPath(directory.file("link")));
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", dump, directory.file("link")});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("cannot create the folder: a file of that name is there\n"), std::string::npos)
        << result.err;
}

TEST_F(ExtractCommand, RefusesWhatItCannotReadNameOrWrite)
{
    ImageBuilder::saveBlankDump(directory.file("blank.bin"), {});
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string told;
    } cases[] = {
        {{"extract", directory.file("missing.bin"), out}, 3, "dump '"},
        {{"extract", directory.file("blank.bin"), out}, 6, "is blank: every byte is 0xFF, as on an erased chip\n"},
        {{"extract", dump, out, "one", "nothing"}, 2,
         "no file \"nothing\"\nhint: Its files are: one, several, abcdefghijklmnopqrstuv, remapped, a%2Fb, "},
        {{"extract", dump, in(directory.file("none"), "out")}, 3,
         "hint: Choose a folder inside one that exists: only the last folder of the path is created.\n"},
        {{"extract", dump, in(dump, "out")}, 3, "folder '"},
        {{"extract", dump, "-"}, 2, "DIR is '-': the files go into a folder, never to standard output\n"},
        {{"extract", dump, dump}, 3,
         "': cannot create the folder: a file of that name is there\n"
         "hint: Choose a folder, or a name no file has: a file is never replaced by a folder.\n"},
    };
    for (const auto& refused : cases) {
        const ProcessResult result = runProgram(VELARIN_CLI, refused.arguments);
        EXPECT_EQ(result.status, refused.status) << refused.arguments[1] << result.err;
        EXPECT_NE(result.err.find(refused.told), std::string::npos) << result.err;
        EXPECT_EQ(directory.entries(), std::vector<std::string>({"blank.bin", "xbox.bin"})) << result.err;
    }
}

} // namespace
} // namespace Velarin
