#include "Messages.h"
#include "PageSpare.h"
#include "RunSteps.h"
#include "Velarin.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Velarin {
namespace {

using namespace Testing;

ProcessResult cli(const std::vector<std::string>& arguments)
{
    return runProgram(VELARIN_CLI, arguments);
}

using Scenarios::console;
using Scenarios::generated;

// So that a command printed for the user, which starts with velarin-cli,
// runs as printed in the system's shell.
void putCliOnSearchPath()
{
    putFirstOnSearchPath(fsPath(VELARIN_CLI).parent_path().u8string());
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

// What follows the changes: the root, where the image went and the check to run next.
std::string savedAs(const std::string& output, const std::string& halvorn, const std::string& xbox)
{
    return "Root rewritten: block 1 (sequence 7)\nSaved to: " + output +
           "\nBefore flashing, check it: velarin-cli verify " + output + " " + halvorn + " " + xbox + "\n";
}

TEST_P(GenerateSummary, WritesTheGeneratedImageAndSaysWhatChanged)
{
    const SummaryCase& c = GetParam();
    const ProcessResult result = generate(c.xbox(), c.deviceBad);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.summary + savedAs(path("out.bin"), path("halvorn.bin"), path("xbox.bin")));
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

// The dump an output replaces is kept under the first free name beside it,
// and the check to run next names the kept copy; each run keeps its own.
TEST_F(CommandLineTest, OutputMayBeADumpWhichIsKeptBesideIt)
{
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const std::string changes =
        "Restored blocks: none\nBlocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 (kernel)\n";
    for (const char* kept : {"xbox.bin.orig", "xbox.bin.orig.1"}) {
        console().save(path("xbox.bin"));
        const ProcessResult result = cli({"generate", path("xbox.bin"), path("halvorn.bin"), path("xbox.bin")});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, cliWarning("output file", path("xbox.bin"),
                                         "is the Xbox 360 dump: the dump it held is kept as '" + path(kept) + "'",
                                         "Keep '" + path(kept) +
                                             "' safe: it is the only copy of that dump, and verify needs it."));
        EXPECT_EQ(result.out, changes + savedAs(path("xbox.bin"), path("halvorn.bin"), path(kept)));
        EXPECT_EQ(readFile(path("xbox.bin")), generated(console(), {11}));
    }
    EXPECT_EQ(readFile(path("xbox.bin.orig")), console().bytes());
    EXPECT_EQ(readFile(path("xbox.bin.orig.1")), console().bytes());

    // The Halvorn dump, reached through a link, is kept alike.
    makeLink(path("halvorn.bin"), path("link.bin"));
    console().save(path("xbox.bin"));
    const ProcessResult result = cli({"generate", path("xbox.bin"), path("halvorn.bin"), path("link.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(path("link.bin.orig")), imageBytes(*ImageBuilder::blankDump({11})));
    EXPECT_EQ(result.out, changes + savedAs(path("link.bin"), path("link.bin.orig"), path("xbox.bin")));

    // One file given as both dumps and as the output: its copy stands for both
    // in the check to run next, and that check passes.
    console().save(path("one.bin"));
    const ProcessResult once = cli({"generate", path("one.bin"), path("one.bin"), path("one.bin")});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, "Restored blocks: none\nBlocks marked bad: none\nRelocated blocks: none\n" +
                            savedAs(path("one.bin"), path("one.bin.orig"), path("one.bin.orig")));
    EXPECT_EQ(cli({"verify", path("one.bin"), path("one.bin.orig"), path("one.bin.orig")}).status, 0);
}

// A dump file longer than an image cannot be kept whole by a copy of the
// image loaded from it: the run refuses to save over it and leaves it be.
TEST_F(CommandLineTest, OutputMayNotBeADumpWhoseFileHoldsMoreThanTheImage)
{
    for (const auto& [name, role] : {std::pair{"xbox.bin", "Xbox 360 dump"}, std::pair{"halvorn.bin", "Halvorn dump"}}) {
        console().save(path("xbox.bin"));
        ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
        std::vector<std::uint8_t> longer = readFile(path(name));
        longer.resize(longer.size() + 1000, 0x5A);
        writeFile(path(name), longer);

        const ProcessResult result = cli({"generate", path("xbox.bin"), path("halvorn.bin"), path(name)});
        EXPECT_EQ(result.status, 6) << name;
        EXPECT_EQ(result.err,
                  cliWarning(role, path(name),
                             "is 17,302,504 bytes; only its first 17,301,504 bytes are read (1,000 ignored)",
                             "Make sure this is the dump you meant: only its start is used.") +
                      cliFailure("output file", path(name),
                                 std::string("is the ") + role +
                                     ": saving over it would lose the 1,000 bytes its file holds past the image",
                                 "Choose another name for the new image."));
        EXPECT_EQ(readFile(path(name)), longer) << name;
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox.bin"})) << name;
    }
}

TEST_F(CommandLineTest, WarningsDoNotStopARun)
{
    // The console dump chosen as both dumps: its own bad block is marked bad again.
    console().badBlock(40).save(path("xbox.bin"));
    std::vector<std::uint8_t> longer = readFile(path("xbox.bin"));
    longer.resize(longer.size() + 1000, 0xFF);
    writeFile(path("long.bin"), longer);
    const ProcessResult result = cli({"generate", path("xbox.bin"), path("long.bin"), path("out.bin")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              cliWarning("Halvorn dump", path("long.bin"),
                         "is 17,302,504 bytes; only its first 17,301,504 bytes are read (1,000 ignored)",
                         "Make sure this is the dump you meant: only its start is used.") +
                  cliWarning("Halvorn dump", path("long.bin"),
                             "is byte-identical to the Xbox 360 dump: was the same file chosen twice?",
                             "Choose the dump read from the Halvorn chip.") +
                  cliWarning("Halvorn dump", path("long.bin"),
                             "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
                             "Make sure it was read from the Halvorn chip, not from the console."));
    EXPECT_EQ(result.out, "Restored blocks (1): 40 (erased)\nBlocks marked bad (1): 40\nRelocated blocks: none\n" +
                              savedAs(path("out.bin"), path("long.bin"), path("xbox.bin")));
}

TEST_F(CommandLineTest, InfoDescribesAGoodDumpAndMapsItsBlocks)
{
    ImageBuilder().root(3, 9).file("kernel", {10, 11}, 0x8000, 0x1234ABCD).file("bad\x1b\"name", {20}, 5, 0)
        .usedFreeBlocks(100, 102).remap(20, 1000).badBlock(70).tableEntry(200, 0x1FFB).usedFreeBlock(300)
        .tableEntry(300, 0x1FFF).save(path("xbox.bin"));
    const ProcessResult result = cli({"info", path("xbox.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    const AroundMap printed = splitAtMap(result.out);
    EXPECT_EQ(printed.before, "Dump: " + path("xbox.bin") + "\n"
                              "Bad blocks (2): 20, 70\n"
                              "Remapped blocks (1): 20 -> 1000\n"
                              "Root block: 3 (sequence 9)\n"
                              "Files (2):\n"
                              "  kernel                  start   10  size      32768  timestamp 0x1234ABCD  blocks 2\n"
                              "  bad\\x1B\\x22name         start   20  size          5  timestamp 0x00000000  blocks 1\n"
                              "Replacement blocks available: 4\n"); // 100-102, and reserve 1000 (type 0)
    // Block 200 is reserved but erased; 300 is allocated to no file and holds data.
    EXPECT_EQ(markedRows(printed.map, '-'), (std::vector<std::string>{
                                                "   0 ---R---- --ff---- ----H--- --------",
                                                "  64 ------X- -------- -------- --------",
                                                "  96 ----...- -------- -------- --------",
                                                " 288 -------- ----+--- -------- --------",
                                                " 992 -------- r------- -------- --------",
                                            }));
    EXPECT_EQ(printed.map.substr(printed.map.find("Legend")),
              "Legend (a block that is several of these shows the first):\n"
              "  H  remapped home block: a reserve block holds its data\n"
              "  X  bad block\n"
              "  R  file-system root\n"
              "  r  reserve block standing in for a home block\n"
              "  f  file data\n"
              "  -  erased\n"
              "  .  free, holding old data\n"
              "  +  other data: reserved, in no file, or no file system\n");
    EXPECT_EQ(printed.after, "");
}

struct InfoCase {
    const char* name;
    std::function<void(const std::string& path)> write;
    int status;
    std::string out; // after the "Dump:" line, up to the block map
    std::string reason;
    std::string hint;
    std::vector<std::string> mapRows = {};
};

void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class Info : public CommandLineTest, public testing::WithParamInterface<InfoCase> {};

TEST_P(Info, DescribesWhatTheFileHoldsOrWhyItCannot)
{
    const InfoCase& c = GetParam();
    c.write(path("dump.bin"));
    const ProcessResult result = cli({"info", path("dump.bin")});
    EXPECT_EQ(result.status, c.status);
    const AroundMap printed = splitAtMap(result.out);
    EXPECT_EQ(printed.before, c.out.empty() && c.status == 3 ? "" : "Dump: " + path("dump.bin") + "\n" + c.out);
    EXPECT_EQ(markedRows(printed.map, '-'), c.mapRows);
    EXPECT_EQ(printed.map.empty(), c.status != 0);
    EXPECT_EQ(result.err, c.reason.empty() ? "" : cliFailure("dump", path("dump.bin"), c.reason, c.hint));
}

std::function<void(const std::string&)> damagedConsole(std::function<void(XNandFlash&)> damage)
{
    return [=](const std::string& path) {
        XNandFlashUPtr image = console().badBlock(7).build();
        damage(*image);
        image->save(path);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Info,
    testing::Values(
        InfoCase{"BlankHalvornDump",
                 [](const std::string& path) {
                     XNandFlashUPtr image = ImageBuilder::blankDump({5, 900});
                     image->getPage(40, 7)[3] = 0x00; // left over from an earlier use
                     image->save(path);
                 },
                 0,
                 "Bad blocks (2): 5, 900\nNo file system: no block holds a root (a blank or Halvorn dump has none).\n",
                 "", "",
                 {"   0 -----X-- -------- -------- --------", "  32 -------- +------- -------- --------",
                  " 896 ----X--- -------- -------- --------"}},
        InfoCase{"EdcFailure", damagedConsole([](XNandFlash& image) { image.getPage(11, 3)[200] ^= 0x10; }), 6,
                 "Bad blocks (1): 7\n",
                 "page 3 of block 11 fails its EDC check", damagedReadHint},
        InfoCase{"InvalidMarkers",
                 damagedConsole([](XNandFlash& image) {
                     image.getPage(40, 0)[517] = 0x01;
                     image.getPage(41, 0)[517] = 0xF0;
                 }),
                 6, "",
                 "block 40 has the bad-block marker 0x01 (a good block has 0xFF, a bad one 0x00); 2 "
                 "blocks have such markers: 40, 41",
                 damagedReadHint},
        // Mounting refuses a dump with an invalid marker, with a root or without.
        InfoCase{"InvalidMarkerInABlankDump",
                 [](const std::string& path) {
                     XNandFlashUPtr image = ImageBuilder::blankDump({5});
                     PageSpare::setBadBlockMarker(image->getPage(7, 0), 0x7F);
                     image->save(path);
                 },
                 6, "", "block 7 has the bad-block marker 0x7F (a good block has 0xFF, a bad one 0x00)",
                 damagedReadHint},
        // Block 0 holds a root page 0, which a mount does not take for the root.
        InfoCase{"RootOnlyInBlockZero", [](const std::string& path) { ImageBuilder().root(0, 4).save(path); }, 6,
                 "Bad blocks: none\n",
                 "no block holds a file-system root (block type 0x30 with a sequence number above 0)", noRootHint},
        InfoCase{"MissingFile", [](const std::string&) {}, 3, "", "cannot open: " + systemWords(SystemError::fileNotFound),
                 "Check the file's name and folder, or choose the dump again."}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// A dump from a pipe is read to its end like a file.
TEST_F(CommandLineTest, InfoReadsADumpFromAPipe)
{
    VELARIN_SKIP_ON_WINDOWS(noNamedPipesOnWindows);
    makeNamedPipe(path("pipe"));
    const std::vector<std::uint8_t> dump = console().badBlock(70).bytes();
    std::thread writer([&] { writeFile(path("pipe"), dump); });
    const ProcessResult result = cli({"info", path("pipe")});
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find("Remapped")), "Dump: " + path("pipe") + "\nBad blocks (1): 70\n");
}

// A dump piped in is read from standard input, named '-': the way to pipe
// one on Windows, where no file name stands for standard input.
TEST_F(CommandLineTest, InfoReadsADumpPipedToStandardInput)
{
    const std::string described = "Dump: -\nBad blocks (1): 70\n";
    const ProcessResult piped = runProgramWithInput(VELARIN_CLI, {"info", "-"}, console().badBlock(70).bytes());
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, piped.out.find("Remapped")), described);

    // Or redirected from a file by the shell.
    console().badBlock(70).save(path("dump.bin"));
    putCliOnSearchPath();
    const ProcessResult redirected =
        runInShell("velarin-cli info - < " + shellWord(path("dump.bin"), systemShell), directory.path());
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.out.substr(0, redirected.out.find("Remapped")), described);
}

// A Halvorn dump from a pipe is read only once the Xbox 360 dump has
// loaded: a failure of that dump is told without waiting for the pipe's
// writer, which might never come.
TEST_F(CommandLineTest, AFailedXboxDumpIsToldWithoutOpeningTheHalvornPipe)
{
#ifdef _WIN32
    GTEST_SKIP() << noNamedPipesOnWindows;
#else
    makeNamedPipe(path("pipe"));
    std::atomic<bool> opened{false};
    // Opening the writing end waits for a reader; the run must never be one.
    std::thread writer([&] {
        const int end = ::open(path("pipe").c_str(), O_WRONLY);
        opened = true;
        ::close(end);
    });
    const ProcessResult result = cli({"generate", path("missing.bin"), path("pipe"), path("out.bin")});
    const bool openedByTheRun = opened;
    // Lets the writer go.
    const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(reader);
    EXPECT_FALSE(openedByTheRun);
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("Xbox 360 dump '" + path("missing.bin") + "': cannot open"), std::string::npos)
        << result.err;
#endif
}

// Windows lets a program keep others out of a file it holds open: the run
// says that another program is using the file, and to close that program.
TEST_F(CommandLineTest, AFileAnotherProgramHoldsIsToldWithTheProgramToClose)
{
#ifndef _WIN32
    GTEST_SKIP() << "only Windows lets a program keep others out of a file";
#else
    console().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    writeFile(path("out.bin"), {'k', 'e', 'e', 'p'});
    const std::string inUse = systemWords(SystemError::sharingViolation) + " (another program is using the file)";
    {
        const FileHeldOpen held(path("xbox.bin"));
        const ProcessResult result = cli({"info", path("xbox.bin")});
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, cliFailure("dump", path("xbox.bin"), "cannot open: " + inUse,
                                         "Close the program that holds the file, then try again."));
    }
    {
        const FileHeldOpen held(path("out.bin"));
        const ProcessResult result = cli({"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")});
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, cliFailure("output file", path("out.bin"), "cannot replace it: " + inUse,
                                         "Close the program that holds the file, or choose another name."));
    }
    EXPECT_EQ(readFile(path("out.bin")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "out.bin", "xbox.bin"}));
#endif
}

// A name Windows does not give a file is refused before anything is
// written: a device's name would write into the device, and a dot at the
// end would be dropped, so that another file than the one named is written.
TEST_F(CommandLineTest, OutputNamesWindowsDoesNotAllowAreRefused)
{
#ifndef _WIN32
    GTEST_SKIP() << "POSIX systems allow these names";
#else
    console().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"a?.bin", "the name holds '?', which Windows does not allow in file names"},
        {"a|b.bin", "the name holds '|', which Windows does not allow in file names"},
        // A stream of the file "a", on NTFS.
        {"a:b.bin", "the name holds ':', which Windows does not allow in file names"},
        {"LPT0.bin", "LPT0 is the name of a device on Windows, whatever follows its dot"},
        {"con.bin", "CON is the name of a device on Windows, whatever follows its dot"},
        {"Com1.image.bin", "COM1 is the name of a device on Windows, whatever follows its dot"},
        {"nul", "NUL is the name of a device on Windows, whatever follows its dot"},
        {"image.bin.", "the name ends in a dot, which Windows drops from file names"},
        {"image.bin ", "the name ends in a space, which Windows drops from file names"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = cli({"generate", path("xbox.bin"), path("halvorn.bin"), path(c.name)});
        EXPECT_EQ(result.status, 3) << c.name;
        EXPECT_EQ(result.err, cliFailure("output file", path(c.name), std::string("cannot create: ") + c.reason,
                                         "Choose another file name."));
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox.bin"})) << c.name;
    }
    // Names that only look alike are files like any other.
    EXPECT_EQ(cli({"generate", path("xbox.bin"), path("halvorn.bin"), path("console.bin")}).status, 0);
#endif
}

// The text of `out` after `before`, to the end of its line.
std::string lineAfter(const std::string& out, const std::string& before)
{
    const std::size_t start = out.find(before);
    if (start == std::string::npos)
        return std::string();
    const std::size_t from = start + before.size();
    return out.substr(from, out.find('\n', from) - from);
}

// A command that generate or verify prints for the user to run next runs
// as printed in the system's shell (the command prompt on Windows), in a
// folder whose name holds a space, an apostrophe and a letter outside ASCII.
TEST_F(CommandLineTest, PrintedCommandsRunAsPastedIntoTheShell)
{
    const std::string folder = path("Ann's d\xC3\xBCmps");
    ASSERT_TRUE(std::filesystem::create_directory(fsPath(folder)));
    const std::string xbox = folder + "/xbox.bin";
    const std::string halvorn = folder + "/halvorn.bin";
    console().save(xbox);
    ImageBuilder::saveBlankDump(halvorn, {11});
    putCliOnSearchPath();

    const ProcessResult saved = cli({"generate", xbox, halvorn, folder + "/image.bin"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    // Printed as UTF-8, which the Windows console is switched to.
    EXPECT_EQ(lineAfter(saved.out, "Saved to: "), folder + "/image.bin");
    const std::string verify = lineAfter(saved.out, "Before flashing, check it: ");
    const ProcessResult verified = runInShell(verify, directory.path());
    EXPECT_EQ(verified.status, 0) << verify << "\n" << verified.err;
    EXPECT_NE(verified.out.find("safe to flash"), std::string::npos) << verified.out;

    // verify, given the dump instead of an image, names the generate to run.
    const ProcessResult refused = cli({"verify", xbox, halvorn});
    ASSERT_EQ(refused.status, 1) << refused.err;
    const std::string generate = lineAfter(refused.err, "verify what it writes: ");
    const ProcessResult ran = runInShell(generate, folder);
    EXPECT_EQ(ran.status, 0) << generate << "\n" << ran.err;
    EXPECT_EQ(readFile(folder + "/halvorn-image.bin"), generated(console(), {11}));
}

TEST(CommandLineUsage, HelpAndVersion)
{
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT"), std::string::npos);
    const ProcessResult version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velarin-cli ", 0), 0u);
    EXPECT_EQ(version.out.find_first_not_of("0123456789.\n", 12), std::string::npos) << version.out;
    // After a command, --help anywhere before -- shows that command's help and does nothing else.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"generate", "--help"}, {"generate", "x.bin", "y.bin", "-h"},
          {"generate", "x.bin", "y.bin", "--help", "-x"}}) {
        const ProcessResult commandHelp = cli(arguments);
        EXPECT_EQ(commandHelp.status, 0);
        EXPECT_EQ(commandHelp.out.rfind("Usage: velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT\n", 0), 0u)
            << commandHelp.out;
        EXPECT_EQ(commandHelp.out.find("velarin-cli verify"), std::string::npos);
    }
}

TEST(CommandLineUsage, MisuseSaysWhatWasWrongAndWhatToDo)
{
    const std::string listed = "velarin-cli --help lists the commands.";
    const std::string dashes = "To name a file that begins with '-', put -- before the paths: velarin-cli generate "
                               "XBOX_DUMP HALVORN_DUMP OUTPUT becomes velarin-cli generate -- XBOX_DUMP HALVORN_DUMP "
                               "OUTPUT.";
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> misuses = {
        {{}, "no command given", listed},
        {{"frob"}, "unknown command 'frob'",
         "The commands are generate, verify, compare, merge and info: velarin-cli --help tells more."},
        {{"generate", "a"}, "generate takes 3 paths, got 1",
         "Usage: velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT"},
        {{"generate", "a", "b", "c", "d"}, "generate takes 3 paths, got 4",
         "Usage: velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT"},
        {{"generate", "a", "b", "--output"}, "unknown option '--output'", dashes},
        {{"generate", "a", "-x", "c"}, "unknown option '-x'", dashes},
        {{"generate", "a", "b", "-"}, "OUTPUT is '-': what is written goes to a file, never to standard output",
         "Name the file to write as OUTPUT."},
        {{"compare", "-", "-"}, "'-' is given more than once: standard input can be read only once",
         "Read one dump from standard input and name the others' files."},
        {{"info"}, "info takes 1 path, got 0", "Usage: velarin-cli info DUMP"},
        {{"--help", "x"}, "--help takes no arguments, got 1", listed},
        {{"\x1b[2J"}, "unknown command '\\x1B[2J'",
         "The commands are generate, verify, compare, merge and info: velarin-cli --help tells more."},
    };
    for (const auto& [arguments, problem, hint] : misuses) {
        const ProcessResult result = cli(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "velarin-cli: error: " + problem + "\nhint: " + hint + "\n");
    }
}

// After --, arguments that begin with '-' are paths.
TEST_F(CommandLineTest, PathsAfterTwoDashesMayBeginWithADash)
{
    console().save(path("-xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    const ProcessResult result = runProgram(VELARIN_CLI, {"generate", "--", "-xbox.bin", "halvorn.bin", "--help"},
                                            std::nullopt, directory.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(path("--help")), generated(console(), {}));

    // The verify command it prints works as printed.
    EXPECT_NE(result.out.find("Before flashing, check it: velarin-cli verify -- --help halvorn.bin -xbox.bin\n"),
              std::string::npos)
        << result.out;
    const ProcessResult verify = runProgram(VELARIN_CLI, {"verify", "--", "--help", "halvorn.bin", "-xbox.bin"},
                                            std::nullopt, directory.path());
    EXPECT_EQ(verify.out, "safe to flash\n");
}

} // namespace
} // namespace Velarin
