#include "Messages.h"
#include "Velarin.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Process.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using namespace Testing;

ProcessResult cli(const std::vector<std::string>& arguments)
{
    return runProgram(VELARIN_CLI, arguments);
}

ImageBuilder console()
{
    return ImageBuilder().file("kernel", {10, 11, 12, 13}).file("config", {20}).usedFreeBlocks(100, 103);
}

// What the generator makes of the pair in memory: the reference for the tool's output file.
std::vector<std::uint8_t> generated(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBad)
{
    XNandFlashUPtr xboxImage = xbox.build();
    XNandFlashUPtr deviceImage = ImageBuilder::blankDump(deviceBad);
    Velarin().generate(xboxImage, deviceImage);
    return imageBytes(*xboxImage);
}

class CommandLineTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    ProcessResult generate(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBad)
    {
        xbox.save(path("xbox.bin"));
        ImageBuilder::saveBlankDump(path("halvorn.bin"), deviceBad);
        return cli({"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")});
    }

    TempDirectory directory;
};

struct SummaryCase {
    const char* name;
    std::function<ImageBuilder()> xbox;
    std::set<std::uint16_t> deviceBad;
    std::string summary;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.name; }

class GenerateSummary : public CommandLineTest, public testing::WithParamInterface<SummaryCase> {};

TEST_P(GenerateSummary, WritesTheGeneratedImageAndSaysWhatChanged)
{
    const SummaryCase& c = GetParam();
    const ProcessResult result = generate(c.xbox(), c.deviceBad);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(Messages::generated) + c.summary);
    EXPECT_EQ(readFile(path("out.bin")), generated(c.xbox(), c.deviceBad));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenerateSummary,
    testing::Values(
        SummaryCase{"CleanPair", console, {},
                    "Restored blocks: none\nBlocks marked bad: none\nRelocated blocks: none\n"},
        SummaryCase{"FreeBlock", console, {50},
                    "Restored blocks: none\nBlocks marked bad (1): 50\nRelocated blocks: none\n"},
        SummaryCase{"ChainPositions", console, {10, 12, 13, 20},
                    "Restored blocks: none\nBlocks marked bad (4): 10, 12, 13, 20\n"
                    "Relocated blocks (4): 10 -> 100 (kernel), 12 -> 101 (kernel), 13 -> 102 (kernel), "
                    "20 -> 103 (config)\n"},
        SummaryCase{"BadOnBothChipsWithRemap", [] { return console().remap(11, 1000).badBlock(40); }, {11},
                    "Restored blocks (2): 11 (from reserve block 1000), 40 (erased)\n"
                    "Blocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 (kernel)\n"}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, OutputMayBeTheXboxDumpItself)
{
    console().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const ProcessResult result = cli({"generate", path("xbox.bin"), path("halvorn.bin"), path("xbox.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(path("xbox.bin")), generated(console(), {11}));
}

struct FailureCase {
    const char* name;
    std::function<ImageBuilder()> xbox;
    std::set<std::uint16_t> deviceBad;
    const char* halvornFile; // the Halvorn dump's name in the directory
    const char* outputFile;
    int status;
    // The expected standard error, given the directory's path and the line
    // number that the error reported.
    std::function<std::string(const std::string&, int)> err;
};

// The line number in a general error message, or 0.
int reportedLine(const std::string& message)
{
    const std::size_t at = message.find(" in line ");
    return at == std::string::npos ? 0 : std::atoi(message.c_str() + at + 9);
}

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class GenerateFailure : public CommandLineTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(GenerateFailure, ReportsTheErrorAndLeavesTheOutputAlone)
{
    const FailureCase& c = GetParam();
    c.xbox().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), c.deviceBad);
    const std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
    writeFile(path("out.bin"), previous);

    const ProcessResult result = cli({"generate", path("xbox.bin"), path(c.halvornFile), path(c.outputFile)});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err(directory.path(), reportedLine(result.err)));
    EXPECT_EQ(readFile(path("out.bin")), previous);
    EXPECT_EQ(readFile(path("xbox.bin")), c.xbox().bytes());
}


INSTANTIATE_TEST_SUITE_P(
    Errors, GenerateFailure,
    testing::Values(
        FailureCase{"MissingHalvornDump", console, {}, "missing.bin", "out.bin", 3,
                    [](const std::string& dir, int) { return cliIoFailure(dir + "/missing.bin"); }},
        FailureCase{"OutputDirectoryMissing", console, {}, "halvorn.bin", "no/out.bin", 3,
                    [](const std::string& dir, int) { return cliIoFailure(dir + "/no/out.bin"); }},
        FailureCase{"LostBlock", [] { return console().tableEntry(60, 0x1FFF); }, {60}, "halvorn.bin", "out.bin", 4,
                    [](const std::string&, int) { return Messages::inconsistency() + "Block: 60\n"; }},
        FailureCase{"OutOfBlocks", [] { return ImageBuilder().file("big", {10, 11}).usedFreeBlock(100); }, {10, 11},
                    "halvorn.bin", "out.bin", 5, [](const std::string&, int) { return Messages::outOfBlocks(); }},
        FailureCase{"ReservedEntry", [] { return console().tableEntry(30, 0x1FFB); }, {30}, "halvorn.bin", "out.bin",
                    6, [](const std::string&, int line) {
                        EXPECT_GT(line, 0);
                        return cliFailure(Exception(".\\src\\XFlashFileSystem", line));
                    }}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, InfoDescribesAGoodDump)
{
    ImageBuilder().root(3, 9).file("kernel", {10, 11}, 0x8000, 0x1234ABCD).file("bad\x1b" "name", {20}, 5, 0)
        .usedFreeBlocks(100, 102).remap(20, 1000).badBlock(70).save(path("xbox.bin"));
    const ProcessResult result = cli({"info", path("xbox.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Dump: " + path("xbox.bin") + "\n"
                          "Bad blocks (2): 20, 70\n"
                          "Remapped blocks (1): 20 -> 1000\n"
                          "Root block: 3 (sequence 9)\n"
                          "Files (2):\n"
                          "  kernel                  start   10  size      32768  timestamp 0x1234ABCD  blocks 2\n"
                          "  bad\\x1bname             start   20  size          5  timestamp 0x00000000  blocks 1\n"
                          "Replacement blocks available: 4\n"); // 100-102, and reserve 1000 (type 0)
}

struct InfoFailureCase {
    const char* name;
    std::function<XNandFlashUPtr()> dump;
    std::string badBlocks;
    std::string reason;
};

void PrintTo(const InfoFailureCase& c, std::ostream* out) { *out << c.name; }

class InfoFailure : public CommandLineTest, public testing::WithParamInterface<InfoFailureCase> {};

TEST_P(InfoFailure, SaysWhyAndStillListsTheBadBlocks)
{
    const InfoFailureCase& c = GetParam();
    c.dump()->save(path("dump.bin"));
    const ProcessResult result = cli({"info", path("dump.bin")});
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.out, "Dump: " + path("dump.bin") + "\n" + c.badBlocks);
    EXPECT_EQ(result.err, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, InfoFailure,
    testing::Values(
        InfoFailureCase{"BlankHalvornDump", [] { return ImageBuilder::blankDump({5, 900}); },
                        "Bad blocks (2): 5, 900\n",
                        "No file system: the dump has no root block (a blank or Halvorn dump has none).\n"},
        InfoFailureCase{"EdcFailure",
                        [] {
                            XNandFlashUPtr image = console().badBlock(7).build();
                            image->getPage(11, 3)[200] ^= 0x10;
                            return image;
                        },
                        "Bad blocks (1): 7\n", "Cannot mount: page 3 of block 11 fails its EDC check.\n"},
        InfoFailureCase{"InvalidMarkers",
                        [] {
                            XNandFlashUPtr image = console().badBlock(7).build();
                            image->getPage(40, 0)[517] = 0x01;
                            image->getPage(41, 0)[517] = 0xF0;
                            return image;
                        },
                        "Bad blocks (1): 7\n",
                        "Cannot mount: block 40 has the bad-block marker 0x01 (a good block has 0xFF, a bad one 0x00).\n"
                        "Cannot mount: block 41 has the bad-block marker 0xF0 (a good block has 0xFF, a bad one 0x00).\n"}),
    [](const testing::TestParamInfo<InfoFailureCase>& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, InfoOnAMissingFileIsAnIOError)
{
    const ProcessResult result = cli({"info", path("missing.bin")});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, cliIoFailure(path("missing.bin")));
}

TEST(CommandLineUsage, HelpVersionAndMisuse)
{
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT"), std::string::npos);
    const ProcessResult version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velarin-cli ", 0), 0u);
    EXPECT_EQ(version.out.find_first_not_of("0123456789.\n", 12), std::string::npos) << version.out;

    const std::vector<std::vector<std::string>> misuses = {
        {}, {"frobnicate"}, {"generate", "a", "b"}, {"generate", "a", "b", "c", "d"}, {"info"}, {"--help", "x"}};
    for (const auto& arguments : misuses) {
        const ProcessResult result = cli(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, help.out);
    }
}

} // namespace
} // namespace Velarin
