// The generate run, mostly through velarin-cli generate: the image it
// writes and what it says changed, the dump it keeps where the output
// replaces one, its warnings, and a Halvorn dump from a pipe read only once
// the Xbox 360 dump has loaded; in process, that a failed step writes
// nothing, though the output names a dump.
#include "GenerateRun.h"
#include "PageSpare.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Velarin {
namespace {

using namespace Testing;

using Scenarios::console;
using Scenarios::generated;

class GenerateCommand : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    ProcessResult generate(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBad)
    {
        xbox.save(path("xbox.bin"));
        ImageBuilder::saveBlankDump(path("halvorn.bin"), deviceBad);
        return runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")});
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

class GenerateSummary : public GenerateCommand, public testing::WithParamInterface<SummaryCase> {};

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
TEST_F(GenerateCommand, OutputMayBeADumpWhichIsKeptBesideIt)
{
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const std::string changes =
        "Restored blocks: none\nBlocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 (kernel)\n";
    for (const char* kept : {"xbox.bin.orig", "xbox.bin.orig.1"}) {
        console().save(path("xbox.bin"));
        const ProcessResult result =
            runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path("xbox.bin")});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, keptWarning(path("xbox.bin"), path(kept), "Xbox 360 dump"));
        EXPECT_EQ(result.out, changes + savedAs(path("xbox.bin"), path("halvorn.bin"), path(kept)));
        EXPECT_EQ(readFile(path("xbox.bin")), generated(console(), {11}));
    }
    EXPECT_EQ(readFile(path("xbox.bin.orig")), console().bytes());
    EXPECT_EQ(readFile(path("xbox.bin.orig.1")), console().bytes());

    // The Halvorn dump, reached through a link, is kept alike.
    makeLink(path("halvorn.bin"), path("link.bin"));
    console().save(path("xbox.bin"));
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path("link.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(path("link.bin.orig")), imageBytes(*ImageBuilder::blankDump({11})));
    EXPECT_EQ(result.out, changes + savedAs(path("link.bin"), path("link.bin.orig"), path("xbox.bin")));

    // One file given as both dumps and as the output: its copy stands for both
    // in the check to run next, and that check passes.
    Scenarios::consoleWithRemap().save(path("one.bin"));
    const ProcessResult once = runProgram(VELARIN_CLI, {"generate", path("one.bin"), path("one.bin"), path("one.bin")});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, "Restored blocks (1): 40 (from reserve block 1000)\nBlocks marked bad (1): 40\n"
                        "Relocated blocks (1): 40 -> 100 (moved)\n" +
                            savedAs(path("one.bin"), path("one.bin.orig"), path("one.bin.orig")));
    EXPECT_EQ(runProgram(VELARIN_CLI, {"verify", path("one.bin"), path("one.bin.orig"), path("one.bin.orig")}).status,
              0);

    // The same bytes again keep nothing: the image is its own dump's.
    const std::vector<std::uint8_t> image = readFile(path("one.bin"));
    const ProcessResult again =
        runProgram(VELARIN_CLI, {"generate", path("one.bin"), path("one.bin"), path("one.bin")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(path("one.bin")), image);
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("one.bin.orig.1"))));
}

// Any file the output replaces is kept beside it when it holds other
// bytes, under the first free name; the same bytes again keep nothing.
TEST_F(GenerateCommand, AReplacedFileIsKeptUnlessItHoldsTheSameBytes)
{
    console().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const std::vector<std::uint8_t> older = {'o', 'l', 'd'};
    writeFile(path("out.bin"), older);
    const std::vector<std::string> command = {"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")};
    const ProcessResult first = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, keptWarning(path("out.bin"), path("out.bin.orig")));
    EXPECT_EQ(readFile(path("out.bin.orig")), older);

    const ProcessResult again = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "out.bin", "out.bin.orig", "xbox.bin"}));

    // Another chip: the first image is kept beside the older file.
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {50});
    const ProcessResult other = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, keptWarning(path("out.bin"), path("out.bin.orig.1")));
    EXPECT_EQ(readFile(path("out.bin.orig.1")), generated(console(), {11}));
    EXPECT_EQ(readFile(path("out.bin")), generated(console(), {50}));
    EXPECT_EQ(readFile(path("out.bin.orig")), older);
}

// A dump read from standard input cannot be told by its name from the
// output it is redirected from: it is kept as any file the output replaces.
TEST_F(GenerateCommand, ADumpFromStandardInputIsKeptWhenTheOutputIsItsFile)
{
    console().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const ProcessResult result = runProgramWithInput(
        VELARIN_CLI, {"generate", "-", path("halvorn.bin"), path("xbox.bin")}, console().bytes());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, keptWarning(path("xbox.bin"), path("xbox.bin.orig")));
    EXPECT_EQ(readFile(path("xbox.bin.orig")), console().bytes());
    EXPECT_EQ(readFile(path("xbox.bin")), generated(console(), {11}));
}

// The kept copy of a dump that was read again as a dump is told for what it
// is: that file as the run read it, not the dump it once was. Each dump is
// kept whole, also a file that holds more than an image.
TEST_F(GenerateCommand, TheKeptCopyOfADumpIsWhatThatFileHeld)
{
    console().save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const std::vector<std::string> command = {"generate", path("xbox.bin"), path("halvorn.bin"), path("halvorn.bin")};
    ASSERT_EQ(runProgram(VELARIN_CLI, command).status, 0);
    EXPECT_EQ(readFile(path("halvorn.bin.orig")), imageBytes(*ImageBuilder::blankDump({11})));

    // The image now stands as the Halvorn dump of another console's run.
    Scenarios::consoleWithRemap().save(path("xbox.bin"));
    const ProcessResult second = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err,
              cliWarning("Halvorn dump", path("halvorn.bin"),
                         "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
                         "Make sure it was read from the Halvorn chip, not from the console.") +
                  keptWarning(path("halvorn.bin"), path("halvorn.bin.orig.1"), "Halvorn dump"));
    EXPECT_EQ(readFile(path("halvorn.bin.orig.1")), generated(console(), {11}));

    std::vector<std::uint8_t> longer = console().bytes();
    longer.resize(longer.size() + 1000, 0x5A);
    writeFile(path("long.bin"), longer);
    const ProcessResult whole =
        runProgram(VELARIN_CLI, {"generate", path("long.bin"), path("halvorn.bin.orig"), path("long.bin")});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(readFile(path("long.bin.orig")), longer);
    EXPECT_EQ(readFile(path("long.bin")), generated(console(), {11}));
}

TEST_F(GenerateCommand, WarningsDoNotStopARun)
{
    // The console dump chosen as both dumps: its own bad block is marked bad again.
    console().badBlock(40).save(path("xbox.bin"));
    std::vector<std::uint8_t> longer = readFile(path("xbox.bin"));
    longer.resize(longer.size() + 1000, 0xFF);
    writeFile(path("long.bin"), longer);
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("long.bin"), path("out.bin")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              cliWarning("Halvorn dump", path("long.bin"),
                         "is 17,302,504 bytes; only its first 17,301,504 bytes are used (1,000 ignored)",
                         "Make sure this is the dump you meant: its first 17,301,504 bytes are used as a 16 MB "
                         "small-block dump.") +
                  cliWarning("Halvorn dump", path("long.bin"),
                             "is byte-identical to the Xbox 360 dump: was the same file chosen twice?",
                             "Choose the dump read from the Halvorn chip.") +
                  cliWarning("Halvorn dump", path("long.bin"),
                             "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
                             "Make sure it was read from the Halvorn chip, not from the console."));
    EXPECT_EQ(result.out, "Restored blocks (1): 40 (erased)\nBlocks marked bad (1): 40\nRelocated blocks: none\n" +
                              savedAs(path("out.bin"), path("long.bin"), path("xbox.bin")));
}

// A Halvorn dump from a pipe is read only once the Xbox 360 dump has
// loaded: a failure of that dump is told without waiting for the pipe's
// writer, which might never come.
TEST_F(GenerateCommand, AFailedXboxDumpIsToldWithoutOpeningTheHalvornPipe)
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
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("missing.bin"), path("pipe"), path("out.bin")});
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

struct FailingStep {
    const char* name;
    std::function<void(const std::string& xboxPath, const std::string& devicePath)> write;
    FailureKind kind;
    const char* role;
};

// A run that fails at any step writes nothing, though its output names the
// Xbox 360 dump: no image, no kept copy, and the dump as it was.
TEST(GenerateRun, AFailedStepWritesNothingThoughTheOutputIsADump)
{
    const auto pair = [](std::function<ImageBuilder()> xbox, std::set<std::uint16_t> deviceBadBlocks) {
        return [=](const std::string& xboxPath, const std::string& devicePath) {
            xbox().save(xboxPath);
            ImageBuilder::saveBlankDump(devicePath, deviceBadBlocks);
        };
    };
    const FailingStep steps[] = {
        {"MissingHalvornDump", [](const std::string& xboxPath, const std::string&) { console().save(xboxPath); },
         FailureKind::io, Role::device},
        {"UnmountableHalvornDump",
         [](const std::string& xboxPath, const std::string& devicePath) {
             console().save(xboxPath);
             XNandFlashUPtr device = ImageBuilder::blankDump({});
             PageSpare::setBadBlockMarker(device->getPage(7, 0), 0x7F);
             device->save(devicePath);
         },
         FailureKind::other, Role::device},
        {"LostBlock", pair(Scenarios::lostBlock, Scenarios::lostBlockDevice), FailureKind::lostBlock, Role::xbox},
        {"OutOfBlocks", pair(Scenarios::outOfBlocks, Scenarios::outOfBlocksDevice), FailureKind::outOfBlocks,
         Role::xbox},
        {"FailedCheck", pair([] { return console().file("shares", {30, 11}); }, {11}), FailureKind::other,
         Role::xbox},
    };
    for (const FailingStep& step : steps) {
        const TempDirectory directory;
        const std::string xboxPath = directory.file("xbox.bin");
        const std::string devicePath = directory.file("halvorn.bin");
        step.write(xboxPath, devicePath);
        const std::vector<std::string> entries = directory.entries();
        const std::vector<std::uint8_t> xbox = readFile(xboxPath);

        const GenerateRun::Outcome outcome = GenerateRun::run(xboxPath, devicePath, xboxPath);
        ASSERT_TRUE(outcome.failure) << step.name;
        EXPECT_EQ(outcome.failure->kind, step.kind) << step.name;
        EXPECT_EQ(outcome.failure->role, step.role) << step.name;
        EXPECT_EQ(outcome.verifyCommand, "") << step.name;
        EXPECT_EQ(directory.entries(), entries) << step.name;
        EXPECT_EQ(readFile(xboxPath), xbox) << step.name;
    }
}

} // namespace
} // namespace Velarin
