// One case for each kind of damaged or wrong dump a user can meet, through
// velarin-cli: the exit status, the file the failure concerns, its reason
// with block, page and value, and its hint; and the promise that nothing is
// lost: inputs never change, an existing output survives every failure, and
// no temporary file is left behind.
#include "PageSpare.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"
#include "support/Process.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>

namespace Velarin {
namespace {

using namespace Testing;
using Bytes = std::vector<std::uint8_t>;

// The console with a remap, so that damage can reach the reserve area too.
ImageBuilder console()
{
    return Scenarios::consoleWithRemap();
}

// Writes the console's dump after `damage` changed it in place.
std::function<void(const std::string&)> damaged(std::function<void(XNandFlash&)> damage,
                                                std::function<ImageBuilder()> builder = console)
{
    return [=](const std::string& path) {
        XNandFlashUPtr image = builder().build();
        damage(*image);
        image->save(path);
    };
}

std::function<void(const std::string&)> built(std::function<ImageBuilder()> builder)
{
    return [=](const std::string& path) { builder().save(path); };
}

void flip(XNandFlash& image, std::uint32_t block, std::uint32_t page, std::uint32_t byte)
{
    image.getPage(block, page)[byte] ^= 0x04;
}

const char* const xboxRole = "Xbox 360 dump";
const char* const halvornRole = "Halvorn dump";
const char* const outputRole = "output file";

std::function<void(const std::string&)> halvorn(std::set<std::uint16_t> bad)
{
    return [=](const std::string& path) { ImageBuilder::saveBlankDump(path, bad); };
}

const auto fine = halvorn({});

std::function<void(const std::string&)> filled(std::size_t size, std::uint8_t value)
{
    return [=](const std::string& path) { writeFile(path, Bytes(size, value)); };
}

const char* const checkFailedHint = "Nothing was written: the image would not be safe to flash.";
const char* const noRoot = "no block holds a file-system root (block type 0x30 with a sequence number above 0)";
const char* const rootOnBadBlockHint =
    "This Halvorn chip cannot take this image: the console keeps its file-system root in a block that is bad on "
    "the chip.";

struct DamageCase {
    const char* name;
    std::function<void(const std::string& path)> writeXbox;
    std::function<void(const std::string& path)> writeHalvorn;
    int status;
    const char* role; // the file the failure concerns; null when the pair generates
    std::string reason;
    std::string hint;
    std::string warnings = std::string(); // printed before anything else
    const char* outputFile = "out.bin";
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedDump : public testing::TestWithParam<DamageCase> {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }
    TempDirectory directory;
};

// velarin-cli on each pair: its exit status, which file the failure
// concerns and why, in full; the inputs never change, an existing output
// survives every failure, and no temporary file is left behind.
TEST_P(DamagedDump, SaysWhichFileWhatAndWhereAndLosesNothing)
{
    const DamageCase& c = GetParam();
    c.writeXbox(path("xbox.bin"));
    c.writeHalvorn(path("halvorn.bin"));
    const Bytes previousOutput = {'k', 'e', 'e', 'p'};
    writeFile(path("out.bin"), previousOutput);
    const auto snapshot = [&](const std::string& name) {
        struct stat status;
        return ::stat(path(name).c_str(), &status) == 0 && S_ISREG(status.st_mode) ? readFile(path(name)) : Bytes{};
    };
    const Bytes xboxBefore = snapshot("xbox.bin");
    const Bytes halvornBefore = snapshot("halvorn.bin");
    const std::vector<std::string> entriesBefore = directory.entries();

    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path(c.outputFile)});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(snapshot("xbox.bin"), xboxBefore);
    EXPECT_EQ(snapshot("halvorn.bin"), halvornBefore);
    if (c.role == nullptr) {
        EXPECT_EQ(result.err, c.warnings);
        return;
    }
    const std::string failingFile =
        c.role == xboxRole ? "xbox.bin" : c.role == halvornRole ? "halvorn.bin" : c.outputFile;
    const std::map<int, std::string> messages = {
        {3, Messages::ioError(path(failingFile))},
        {4, Messages::inconsistency()},
        {5, Messages::outOfBlocks()},
        {6, Messages::unhandled(c.reason.rfind("the generated image", 0) == 0 ? ".\\src\\GenerateRun"
                                                                             : ".\\src\\XFlashFileSystem",
                                reportedLine(result.err))},
    };
    EXPECT_EQ(result.err, c.warnings + cliFailure(messages.at(c.status), c.role, c.reason, c.hint));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(path("out.bin")), previousOutput);
    EXPECT_EQ(directory.entries(), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedDump,
    testing::Values(
        // Files that are no dump of this kind, or not the one wanted.
        DamageCase{"MissingHalvornDump", built(console), [](const std::string&) {}, 3, halvornRole,
                   "cannot open: No such file or directory", ""},
        DamageCase{"DirectoryInsteadOfADump", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, fine,
                   3, xboxRole, "is a directory", ""},
        DamageCase{"ShortXboxDump", filled(1000, 0xFF), fine, 3, xboxRole,
                   "is 1,000 bytes; a 16 MB small-block dump with spare areas has 17,301,504", ""},
        DamageCase{"EmptyHalvornDump", built(console), filled(0, 0), 3, halvornRole, "is empty (0 bytes)", ""},
        DamageCase{"DumpWithoutSpareAreas", filled(16777216, 0xFF), fine, 3, xboxRole,
                   "is 16,777,216 bytes: a dump without the 16 spare bytes of each page; a 16 MB small-block dump "
                   "with spare areas has 17,301,504",
                   ""},
        DamageCase{"BigBlockDump", filled(69206016, 0x5A), fine, 6, xboxRole,
                   "block 0 has the bad-block marker 0x5A (a good block has 0xFF, a bad one 0x00); 1,024 blocks have "
                   "such markers: 0, 1, 2, 3, 4 and 1,019 more",
                   "So many invalid markers mean that this is no 16 MB small-block dump with spare areas: check the "
                   "file.",
                   "Warning: Xbox 360 dump is 69,206,016 bytes: the size of a 64 MB big-block dump; only its first "
                   "17,301,504 bytes are read (51,904,512 ignored)\n"},
        DamageCase{"AllZeroFile", filled(17301504, 0x00), fine, 6, xboxRole, noRoot, swappedHint},
        DamageCase{"SwappedDumps", halvorn({5}), built(console), 6, xboxRole, noRoot, swappedHint,
                   "Warning: the Halvorn dump holds a file system: it may be a console dump rather than a read of "
                   "the Halvorn chip\n"},
        DamageCase{"OutputDirectoryMissing", built(console), fine, 3, outputRole,
                   "cannot create: No such file or directory", "", "", "no/out.bin"},
        // Damaged reads.
        DamageCase{"MarkerNeitherGoodNorBad",
                   damaged([](XNandFlash& image) { PageSpare::setBadBlockMarker(image.getPage(300, 0), 0x01); }), fine,
                   6, xboxRole, "block 300 has the bad-block marker 0x01 (a good block has 0xFF, a bad one 0x00)",
                   damagedReadHint},
        DamageCase{"HalvornMarkerNeitherGoodNorBad", built(console),
                   [](const std::string& path) {
                       XNandFlashUPtr image = ImageBuilder::blankDump({});
                       PageSpare::setBadBlockMarker(image->getPage(7, 0), 0x7F);
                       image->save(path);
                   },
                   6, halvornRole, "block 7 has the bad-block marker 0x7F (a good block has 0xFF, a bad one 0x00)",
                   damagedReadHint},
        DamageCase{"EdcOfADataPage", damaged([](XNandFlash& image) { flip(image, 11, 17, 300); }), fine, 6, xboxRole,
                   "page 17 of block 11 fails its EDC check", damagedReadHint},
        DamageCase{"EdcOfASpare", damaged([](XNandFlash& image) { flip(image, 12, 0, 512 + 9); }), fine, 6, xboxRole,
                   "page 0 of block 12 fails its EDC check", damagedReadHint},
        DamageCase{"EdcOfAReserveBlock", damaged([](XNandFlash& image) { flip(image, 1000, 5, 0); }), fine, 6,
                   xboxRole, "page 5 of block 1000 fails its EDC check", damagedReadHint},
        DamageCase{"EdcOfTheRoot", damaged([](XNandFlash& image) { flip(image, 1, 3, 40); }), fine, 6, xboxRole,
                   "page 3 of block 1 fails its EDC check", damagedReadHint},
        DamageCase{"NoRoot", damaged([](XNandFlash& image) { image.eraseBlock(1); }), fine, 6, xboxRole, noRoot,
                   swappedHint},
        DamageCase{"RootWithSequenceZero", built([] { return console().root(1, 0); }), fine, 6, xboxRole, noRoot,
                   swappedHint},
        // File systems that cannot take the Halvorn chip's bad blocks.
        DamageCase{"LinkOutOfRange", built([] { return console().tableEntry(10, 0x1234); }), halvorn({11}), 4,
                   xboxRole, "block 11 is allocated (next block 0x000C) but no file uses it", ""},
        DamageCase{"ChainLoops", built([] { return console().tableEntry(12, 10).tableEntry(60, 0x1FFF); }),
                   halvorn({60}), 4, xboxRole,
                   "block 60 is allocated (last block of a file, 0x1FFF) but no file uses it", ""},
        DamageCase{"ReservedEntryHit", built([] { return console().tableEntry(30, 0x1FFD); }), halvorn({30}), 6,
                   xboxRole, "block 30 has the reserved block-table value 0x1FFD", ""},
        DamageCase{"NoFreeBlockLeft", built(Scenarios::outOfBlocks), halvorn(Scenarios::outOfBlocksChip), 5, xboxRole,
                   "no free good block is left to take the data of block 11 (file \"big\")", ""},
        DamageCase{"HalvornBadBlockOnTheRoot", built([] { return console().tableEntry(1, 0x1FFE); }), halvorn({1}),
                   6, xboxRole, "block 1 holds the file-system root and is bad on the Halvorn chip",
                   rootOnBadBlockHint},
        // The first file in directory order owns a shared block, and only its
        // chain is relinked; the check finds the other still using the block.
        DamageCase{"TwoFilesShareABlock", built([] { return console().file("shares", {30, 11}); }), halvorn({11}),
                   6, xboxRole,
                   "the generated image failed its check: file \"shares\" still uses block 11, which is bad on the "
                   "Halvorn chip",
                   checkFailedHint},
        // Relinking the first visit of a block leaves the link that loops back to it.
        DamageCase{"ChainLoopsBackToABadBlock", built([] { return console().tableEntry(12, 11); }), halvorn({11}), 6,
                   xboxRole,
                   "the generated image failed its check: file \"kernel\" still uses block 11, which is bad on the "
                   "Halvorn chip; file \"kernel\" has 4 blocks in the image but 3 in the Xbox 360 dump",
                   checkFailedHint}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

class SaveFault : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    void SetUp() override
    {
        console().save(path("xbox.bin"));
        ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    }

    // Generates into `output` and expects the I/O error naming it and giving
    // `reason`, with the directory's files as they were.
    void expectFailedSave(const std::string& output, const std::string& reason,
                          std::optional<unsigned long> fileSizeLimit = std::nullopt)
    {
        const Bytes xbox = readFile(path("xbox.bin"));
        const Bytes device = readFile(path("halvorn.bin"));
        const std::vector<std::string> entries = directory.entries();
        const ProcessResult result =
            runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), output}, fileSizeLimit);
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, cliFailure(Messages::ioError(output), outputRole, reason));
        EXPECT_EQ(readFile(path("xbox.bin")), xbox);
        EXPECT_EQ(readFile(path("halvorn.bin")), device);
        EXPECT_EQ(directory.entries(), entries);
    }

    TempDirectory directory;
};

TEST_F(SaveFault, DiskFullLeavesTheOldOutput)
{
    const Bytes old(5000, 0x42);
    writeFile(path("out.bin"), old);
    expectFailedSave(path("out.bin"), "cannot write: File too large", 1u << 20);
    EXPECT_EQ(readFile(path("out.bin")), old);
}

TEST_F(SaveFault, DiskFullWhileSavingOverTheXboxDumpKeepsIt)
{
    expectFailedSave(path("xbox.bin"), "cannot write: File too large", 1u << 20);
}

TEST_F(SaveFault, OutputDirectoryMissingOrOutputIsADirectory)
{
    expectFailedSave(path("missing/out.bin"), "cannot create: No such file or directory");
    ASSERT_EQ(::mkdir(path("out.bin").c_str(), 0755), 0);
    expectFailedSave(path("out.bin"), "is a directory");
    EXPECT_TRUE(TempDirectory::isEmpty(path("out.bin")));
}

} // namespace
} // namespace Velarin
