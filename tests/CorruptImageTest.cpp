// One case for each kind of damage a dump can carry, with its outcome in the
// core (the error class) and in velarin-cli (exit status and message), and
// the promise that nothing is lost: inputs never change, an existing output
// survives every failure, and no temporary file is left behind.
#include "PageSpare.h"
#include "Velarin.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Process.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <typeinfo>

namespace Velarin {
namespace {

using namespace Testing;
using Bytes = std::vector<std::uint8_t>;

ImageBuilder console()
{
    return ImageBuilder().file("kernel", {10, 11, 12}).file("config", {20}).usedFreeBlocks(100, 103).remap(40, 1000)
        .file("moved", {40});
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

struct DamageCase {
    const char* name;
    std::function<void(const std::string& path)> writeXbox;
    std::function<void(const std::string& path)> writeHalvorn;
    const std::type_info* error; // null when the pair generates
    int status;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

std::function<void(const std::string&)> halvorn(std::set<std::uint16_t> bad)
{
    return [=](const std::string& path) { ImageBuilder::saveBlankDump(path, bad); };
}

const auto fine = halvorn({});

class DamagedDump : public testing::TestWithParam<DamageCase> {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }
    TempDirectory directory;
};

TEST_P(DamagedDump, EndsWithItsErrorAndLosesNothing)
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

    std::string expectedErr;
    try {
        XNandFlashUPtr xbox(new XNandFlash(path("xbox.bin")));
        XNandFlashUPtr device(new XNandFlash(path("halvorn.bin")));
        Velarin().generate(xbox, device);
        EXPECT_EQ(c.error, nullptr) << "expected " << c.error->name();
    } catch (const Exception& error) {
        ASSERT_NE(c.error, nullptr) << "unexpected " << typeid(error).name();
        EXPECT_EQ(typeid(error), *c.error);
        expectedErr = cliFailure(error);
    }

    const ProcessResult result = runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"),
                                                          path("out.bin")});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, expectedErr);
    EXPECT_EQ(snapshot("xbox.bin"), xboxBefore);
    EXPECT_EQ(snapshot("halvorn.bin"), halvornBefore);
    if (c.status != 0) {
        EXPECT_EQ(readFile(path("out.bin")), previousOutput);
        EXPECT_EQ(directory.entries(), entriesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedDump,
    testing::Values(
        DamageCase{"MarkerNeitherGoodNorBad",
                   damaged([](XNandFlash& image) { PageSpare::setBadBlockMarker(image.getPage(300, 0), 0x01); }), fine,
                   &typeid(Exception), 6},
        DamageCase{"HalvornMarkerNeitherGoodNorBad", built(console),
                   [](const std::string& path) {
                       XNandFlashUPtr image = ImageBuilder::blankDump({});
                       PageSpare::setBadBlockMarker(image->getPage(7, 0), 0x7F);
                       image->save(path);
                   },
                   &typeid(Exception), 6},
        DamageCase{"EdcOfADataPage", damaged([](XNandFlash& image) { flip(image, 11, 17, 300); }), fine,
                   &typeid(Exception), 6},
        DamageCase{"EdcOfASpare", damaged([](XNandFlash& image) { flip(image, 12, 0, 512 + 9); }), fine,
                   &typeid(Exception), 6},
        DamageCase{"EdcOfAReserveBlock", damaged([](XNandFlash& image) { flip(image, 1000, 5, 0); }), fine,
                   &typeid(Exception), 6},
        DamageCase{"EdcOfTheRoot", damaged([](XNandFlash& image) { flip(image, 1, 3, 40); }), fine,
                   &typeid(Exception), 6},
        DamageCase{"NoRoot", damaged([](XNandFlash& image) { image.eraseBlock(1); }), fine, &typeid(Exception), 6},
        DamageCase{"RootWithSequenceZero", built([] { return console().root(1, 0); }), fine, &typeid(Exception), 6},
        DamageCase{"LinkOutOfRange", built([] { return console().tableEntry(10, 0x1234); }), halvorn({11}),
                   &typeid(LostBlockError), 4},
        DamageCase{"ChainLoops", built([] { return console().tableEntry(12, 10).tableEntry(60, 0x1FFF); }),
                   halvorn({60}), &typeid(LostBlockError), 4},
        DamageCase{"LostBlock", built([] { return console().tableEntry(60, 0x1FFF); }), halvorn({60}),
                   &typeid(LostBlockError), 4},
        DamageCase{"ReservedEntryHit", built([] { return console().tableEntry(30, 0x1FFD); }), halvorn({30}),
                   &typeid(Exception), 6},
        DamageCase{"NoFreeBlockLeft", built([] { return ImageBuilder().file("big", {10, 11}).usedFreeBlock(100); }),
                   halvorn({10, 11}), &typeid(OutOfBlocksError), 5},
        DamageCase{"HalvornBadBlockOnTheRoot", built([] { return console().tableEntry(1, 0x1FFE); }), halvorn({1}),
                   &typeid(Exception), 6},
        // The first file in directory order owns a shared block; the other keeps its link.
        DamageCase{"TwoFilesShareABlock", built([] { return console().file("shares", {30, 11}); }), halvorn({11}),
                   nullptr, 0},
        DamageCase{"ShortXboxDump", [](const std::string& path) { writeFile(path, Bytes(1000, 0xFF)); }, fine,
                   &typeid(IOError), 3},
        DamageCase{"EmptyHalvornDump", built(console), [](const std::string& path) { writeFile(path, {}); },
                   &typeid(IOError), 3},
        DamageCase{"DirectoryInsteadOfADump", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, fine,
                   &typeid(IOError), 3}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

class SaveFault : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    void SetUp() override
    {
        console().save(path("xbox.bin"));
        ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    }

    // Generates into `output` and expects the I/O error naming it, with the
    // directory's files as they were.
    void expectFailedSave(const std::string& output, std::optional<unsigned long> fileSizeLimit = std::nullopt)
    {
        const Bytes xbox = readFile(path("xbox.bin"));
        const Bytes device = readFile(path("halvorn.bin"));
        const std::vector<std::string> entries = directory.entries();
        const ProcessResult result =
            runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), output}, fileSizeLimit);
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, cliIoFailure(output));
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
    expectFailedSave(path("out.bin"), 1u << 20);
    EXPECT_EQ(readFile(path("out.bin")), old);
}

TEST_F(SaveFault, DiskFullWhileSavingOverTheXboxDumpKeepsIt)
{
    expectFailedSave(path("xbox.bin"), 1u << 20);
}

TEST_F(SaveFault, OutputDirectoryMissingOrOutputIsADirectory)
{
    expectFailedSave(path("missing/out.bin"));
    ASSERT_EQ(::mkdir(path("out.bin").c_str(), 0755), 0);
    expectFailedSave(path("out.bin"));
    EXPECT_TRUE(TempDirectory::isEmpty(path("out.bin")));
}

} // namespace
} // namespace Velarin
