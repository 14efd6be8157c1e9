// The generate run, mostly through velarin-cli generate: the image it
// writes and what it says changed, the dump it keeps where the output
// replaces one, its warnings (a page of file data that the read dropped
// among them), and a Halvorn dump from a pipe read only once the Xbox 360
// dump has loaded; in process, that a failed step writes nothing, though
// the output names a dump.
#include "DumpMerge.h"
#include "GenerateRun.h"
#include "PageSpare.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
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
// The end of a successful run's summary: where the image and its report
// are, and the checks to run before and after flashing.
std::string savedAs(const std::string& output, const std::string& verifyPaths)
{
    return "Root rewritten: block 1 (sequence 7)\nSaved to: " + output + "\nReport saved to: " + output +
           ".txt\nBefore flashing, check it: velarin-cli verify " + verifyPaths +
           "\nAfter flashing, read the chip back into a new file and run this with that file's path added at the "
           "end: velarin-cli check-flash " +
           output + "\n";
}

std::string savedAs(const std::string& output, const std::string& halvorn, const std::string& xbox)
{
    return savedAs(output, output + " " + halvorn + " " + xbox);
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
                    "Blocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 (kernel)\n"},
        // Data moved into a block that turns out bad on the chip too moves
        // on: told once, from where it was to where it lies.
        SummaryCase{"MovedOnFromABadBlock", console, {11, 100, 101},
                    "Restored blocks: none\nBlocks marked bad (3): 11, 100, 101\n"
                    "Relocated blocks (1): 11 -> 102 (kernel, by way of 100, 101, bad on the Halvorn chip too)\n"}),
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
        // Each run's report keeps the one before it too.
        EXPECT_EQ(result.err, keptWarning(path("xbox.bin"), path(kept), "Xbox 360 dump") +
                                  (kept == std::string("xbox.bin.orig")
                                       ? ""
                                       : keptReportWarning(path("xbox.bin"), path("xbox.bin.txt.orig"))));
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

    // One file given as both dumps is refused before anything is written,
    // also when it is the output: an image made without the Halvorn chip's
    // bad blocks would not be safe to flash on it.
    Scenarios::consoleWithRemap().save(path("one.bin"));
    const ProcessResult once = runProgram(VELARIN_CLI, {"generate", path("one.bin"), path("one.bin"), path("one.bin")});
    EXPECT_EQ(once.status, 2);
    EXPECT_EQ(once.err, cliFailure("Halvorn dump", path("one.bin"),
                                   "is the same file as the Xbox 360 dump '" + path("one.bin") +
                                       "': the image needs the dump read from the Halvorn chip",
                                   sameDumpHint));
    EXPECT_EQ(readFile(path("one.bin")), Scenarios::consoleWithRemap().bytes());
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("one.bin.orig"))));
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

    // The same image again keeps nothing of it; the report, made anew, keeps the first run's.
    const ProcessResult again = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, keptReportWarning(path("out.bin"), path("out.bin.txt.orig")));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "out.bin", "out.bin.orig", "out.bin.txt",
                                                             "out.bin.txt.orig", "xbox.bin"}));

    // Another chip: the first image is kept beside the older file.
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {50});
    const ProcessResult other = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, keptWarning(path("out.bin"), path("out.bin.orig.1")) +
                             keptReportWarning(path("out.bin"), path("out.bin.txt.orig.1")));
    EXPECT_EQ(readFile(path("out.bin.orig.1")), generated(console(), {11}));
    EXPECT_EQ(readFile(path("out.bin")), generated(console(), {50}));
    EXPECT_EQ(readFile(path("out.bin.orig")), older);
}

// A dump read from standard input cannot be told by its name from the
// output it is redirected from: it is kept as any file the output replaces.
// A failure that the run tells for what it means, which needs the Xbox 360
// dump as loaded, is told alike for a dump from standard input, which
// cannot be read a second time, as for the same dump from a file.
TEST_F(GenerateCommand, AFailureIsExplainedAlikeForADumpFromStandardInput)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> xbox;
        std::set<std::uint16_t> deviceBad;
        int status;
    };
    const std::vector<Case> cases = {
        {"out of blocks", Scenarios::outOfBlocks().bytes(), Scenarios::outOfBlocksDevice, 5},
        {"never read", imageBytes(*ImageBuilder::blankDump({})), {3}, 6},
    };
    for (const Case& c : cases) {
        writeFile(path("xbox.bin"), c.xbox);
        ImageBuilder::saveBlankDump(path("halvorn.bin"), c.deviceBad);
        const ProcessResult fromFile =
            runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")});
        const ProcessResult fromInput =
            runProgramWithInput(VELARIN_CLI, {"generate", "-", path("halvorn.bin"), path("out.bin")}, c.xbox);
        EXPECT_EQ(fromFile.status, c.status) << c.name << "\n" << fromFile.err;
        EXPECT_EQ(fromInput.status, c.status) << c.name;
        std::string expected = fromFile.err;
        expected.replace(expected.find("'" + path("xbox.bin") + "'"), path("xbox.bin").size() + 2, "'-'");
        EXPECT_EQ(fromInput.err, expected) << c.name;
    }
}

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
    EXPECT_EQ(second.err, keptWarning(path("halvorn.bin"), path("halvorn.bin.orig.1"), "Halvorn dump") +
                              keptReportWarning(path("halvorn.bin"), path("halvorn.bin.txt.orig")));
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
    // A chip that holds an earlier image of another console, its file
    // longer than a dump: its bad block is marked bad, and nothing takes it
    // for a console's dump.
    console().save(path("xbox.bin"));
    std::vector<std::uint8_t> longer = ImageBuilder().root(5, 3).badBlock(40).bytes();
    longer.resize(longer.size() + 1000, 0xFF);
    writeFile(path("long.bin"), longer);
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("long.bin"), path("out.bin")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              cliWarning("Halvorn dump", path("long.bin"),
                         "is 17,302,504 bytes; only its first 17,301,504 bytes are used (1,000 ignored)",
                         "Make sure this is the dump you meant: its first 17,301,504 bytes are used as a 16 MB "
                         "small-block dump."));
    EXPECT_EQ(result.out, "Restored blocks: none\nBlocks marked bad (1): 40\nRelocated blocks: none\n" +
                              savedAs(path("out.bin"), path("long.bin"), path("xbox.bin")));
}

// The warning that a Halvorn dump may be a console's dump is kept for what
// is likely that mistake: a dump with a console's own remaps, or another
// read of the Xbox 360 dump's own flash. A chip that holds an earlier image
// (of this console too) or junk that looks like a root is no such dump.
struct DeviceDumpCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> device;
    bool warned;
};

class DeviceDump : public GenerateCommand, public testing::WithParamInterface<DeviceDumpCase> {};

TEST_P(DeviceDump, IsTakenForAConsolesDumpOnlyWhereItLikelyIsOne)
{
    console().save(path("xbox.bin"));
    writeFile(path("halvorn.bin"), GetParam().device());
    const std::string warning =
        cliWarning("Halvorn dump", path("halvorn.bin"),
                   "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
                   "Make sure it was read from the Halvorn chip, not from the console.");
    const ProcessResult generated =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")});
    EXPECT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(generated.err, GetParam().warned ? warning : "");
    const ProcessResult verified =
        runProgram(VELARIN_CLI, {"verify", path("out.bin"), path("halvorn.bin"), path("xbox.bin")});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.err, GetParam().warned ? warning : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceDump,
    testing::Values(
        DeviceDumpCase{"AnotherConsolesDumpWithItsRemaps", [] { return Scenarios::consoleWithRemap().bytes(); }, true},
        DeviceDumpCase{"ASecondReadOfTheConsole", [] { return imageBytes(*Scenarios::consoleRead(10, 3)); }, true},
        DeviceDumpCase{"AChipHoldingAnEarlierImageOfThisConsole", [] { return generated(console(), {11}); }, false},
        DeviceDumpCase{"AChipHoldingAnEarlierImageOfAnother",
                       [] { return generated(Scenarios::consoleWithRemap(), {50}); }, false},
        // An image keeps a reserve block that names a good home block.
        DeviceDumpCase{"AnEarlierImageWithAStaleRemap",
                       [] { return generated(Scenarios::consoleWithRemap().staleRemap(20, 1001), {50}); }, false},
        // ...also one that names a block bad on the chip, which the image frees.
        DeviceDumpCase{"AnEarlierImageWithARemapOfABlockBadOnTheChip",
                       [] { return generated(Scenarios::consoleWithRemap().staleRemap(50, 1001), {50}); }, false},
        DeviceDumpCase{"JunkThatLooksLikeARoot", [] { return ImageBuilder().root(300, 9).badBlock(40).bytes(); },
                       false}),
    [](const testing::TestParamInfo<DeviceDumpCase>& info) { return std::string(info.param.name); });

// The same bytes as the Xbox 360 dump in the Halvorn dump's file: no read
// of the chip, whose bad blocks the image would lack. Nothing is written.
TEST_F(GenerateCommand, AHalvornDumpThatHoldsTheXboxDumpIsRefused)
{
    console().save(path("xbox.bin"));
    console().save(path("copy.bin"));
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("copy.bin"), path("out.bin")});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, cliFailure("Halvorn dump", path("copy.bin"),
                                     "holds the same bytes as the Xbox 360 dump: it is no read of the Halvorn chip",
                                     sameDumpHint));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));
}

// A read that lacks the marks a console leaves on its flash (a page of a
// file's data or a page 0 dropped, erased or all 0x00, a bad block of a file
// without a reserve block) writes nothing, and the refusal names each
// place; a page past the file's last byte may be erased, and a bad block's
// page 0 as the console marks it is no dropped page.
TEST_F(GenerateCommand, RefusesAReadThatLacksTheMarksOfAConsole)
{
    XNandFlashUPtr xbox = ImageBuilder()
                              .file("kernel", {10, 11, 12, 13}, 0xC000 - 0x1000)
                              .file("config", {20, 21}, 0x8000)
                              .usedFreeBlock(100)
                              .build();
    ReadFaults::droppedPage(11, 0, 0xFF)(*xbox);
    ReadFaults::droppedPage(12, 7, 0xFF)(*xbox);
    ReadFaults::droppedPage(12, 30, 0xFF)(*xbox); // past the file's last byte
    ReadFaults::droppedPage(13, 0, 0xFF)(*xbox);  // past the file's size, but a later page is written
    ReadFaults::droppedPage(10, 0, 0x00)(*xbox);
    ReadFaults::droppedPage(12, 3, 0x00)(*xbox); // fails its EDC check, as a dropped page
    xbox->writePage(20, 0, badBlockMarkPage(0).data());
    xbox->writePage(20, 1, badBlockMarkPage(1).data());
    xbox->save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const ProcessResult result =
        runProgram(VELARIN_CLI, {"generate", path("xbox.bin"), path("halvorn.bin"), path("out.bin")});
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.err,
              cliFailure("Xbox 360 dump", path("xbox.bin"),
                         "the read is damaged in 6 places: page 0 of block 10, in file \"kernel\", reads all 0x00: "
                         "the reader dropped it; page 0 of block 11, in file \"kernel\", reads erased: the reader "
                         "dropped it; page 3 of block 12, in file \"kernel\", reads all 0x00: the reader dropped it; "
                         "page 7 of block 12, in file \"kernel\", reads erased: the reader dropped it; page 0 of "
                         "block 13 reads erased though a later page of its block is written: the reader dropped it "
                         "and 1 more",
                         readAgainHint));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));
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

// --- Several reads of a dump --------------------------------------------------

class GenerateReads : public GenerateCommand {
protected:
    // Saves each read as "<name>-1.bin", "<name>-2.bin", … and returns their paths.
    std::vector<std::string> saveReads(const std::string& name, const std::vector<XNandFlashUPtr>& reads) const
    {
        std::vector<std::string> paths;
        for (const XNandFlashUPtr& read : reads) {
            paths.push_back(path(name + "-" + std::to_string(paths.size() + 1) + ".bin"));
            read->save(paths.back());
        }
        return paths;
    }

    // velarin-cli generate --xbox … --halvorn … OUTPUT.
    static ProcessResult generateFromReads(const std::vector<std::string>& xboxReads,
                                           const std::vector<std::string>& deviceReads, const std::string& output,
                                           const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = {"generate"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const auto& [option, reads] : {std::pair("--xbox", &xboxReads), std::pair("--halvorn", &deviceReads)})
            for (const std::string& read : *reads) {
                arguments.push_back(option);
                arguments.push_back(read);
            }
        arguments.push_back(output);
        return runProgram(VELARIN_CLI, arguments);
    }
};

std::vector<XNandFlashUPtr> reads(XNandFlashUPtr first, XNandFlashUPtr second, XNandFlashUPtr third = {})
{
    std::vector<XNandFlashUPtr> all;
    for (XNandFlashUPtr* read : {&first, &second, &third})
        if (read->get() != nullptr)
            all.push_back(std::move(*read));
    return all;
}

// Two reads of the console misread a page the others read right, and the
// third dropped a page of the kernel; the Halvorn chip was read twice
// alike: the merged dumps generate the console's image, and the run says
// what each merge decided first.
TEST_F(GenerateReads, SeveralReadsOfEachDumpAreMergedFirst)
{
    const auto xboxReadsMade = [] {
        XNandFlashUPtr dropping = console().build();
        ReadFaults::droppedPage(10, 1, 0xFF)(*dropping);
        return reads(Scenarios::consoleRead(10, 3), Scenarios::consoleRead(12, 31), std::move(dropping));
    };
    const std::vector<std::string> xboxReads = saveReads("xbox", xboxReadsMade());
    const std::vector<std::string> deviceReads =
        saveReads("halvorn", reads(ImageBuilder::blankDump({11}), ImageBuilder::blankDump({11})));
    std::vector<XNandFlashUPtr> xboxImages = xboxReadsMade();
    const DumpMerge::Decisions decisions =
        DumpMerge::merge({xboxImages[0].get(), xboxImages[1].get(), xboxImages[2].get()});
    ASSERT_EQ(decisions.count(DumpMerge::Decision::edc), 2u);
    ASSERT_EQ(decisions.count(DumpMerge::Decision::dropout), 1u);

    const ProcessResult result = generateFromReads(xboxReads, deviceReads, path("out.bin"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The check to run next merges every read again, as the run did.
    const std::string verify = "velarin-cli verify " + path("out.bin") + " --halvorn " + deviceReads[0] +
                               " --halvorn " + deviceReads[1] + " --xbox " + xboxReads[0] + " --xbox " +
                               xboxReads[1] + " --xbox " + xboxReads[2];
    EXPECT_EQ(result.out, "Xbox 360 dump, read 1: " + xboxReads[0] + "\nXbox 360 dump, read 2: " + xboxReads[1] +
                              "\nXbox 360 dump, read 3: " + xboxReads[2] + "\nHalvorn dump, read 1: " +
                              deviceReads[0] + "\nHalvorn dump, read 2: " + deviceReads[1] +
                              "\nXbox 360 dump, 3 reads merged: " + describeDecisions(decisions) +
                              "Halvorn dump, 2 reads merged: the reads are identical.\n"
                              "Restored blocks: none\nBlocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 "
                              "(kernel)\n" +
                              savedAs(path("out.bin"), verify.substr(std::string("velarin-cli verify ").size())));
    EXPECT_EQ(readFile(path("out.bin")), generated(console(), {11}));
    EXPECT_EQ(readFile(xboxReads[0]), imageBytes(*Scenarios::consoleRead(10, 3)));
    const ProcessResult verified = runProgram(VELARIN_CLI, {"verify", path("out.bin"), "--halvorn", deviceReads[0],
                                                            "--halvorn", deviceReads[1], "--xbox", xboxReads[0],
                                                            "--xbox", xboxReads[1], "--xbox", xboxReads[2]});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("safe to flash"), std::string::npos) << verified.out;
}

// A remapped bad block whose page 0 reads all 0x00, as a chip may come
// marked: in one read a page the reader may have dropped, in two that agree
// the chip's own mark, and the run goes on.
TEST_F(GenerateReads, ABadBlockMarkedAllZeroInEveryReadIsTheChipsOwn)
{
    XNandFlashUPtr read = Scenarios::consoleWithRemap().build();
    ReadFaults::droppedPage(40, 0, 0x00)(*read);
    read->save(path("xbox-1.bin"));
    read->save(path("xbox-2.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});

    const ProcessResult one =
        runProgram(VELARIN_CLI, {"generate", path("xbox-1.bin"), path("halvorn.bin"), path("one.bin")});
    EXPECT_EQ(one.status, 7);
    EXPECT_EQ(one.err, cliFailure("Xbox 360 dump", path("xbox-1.bin"),
                                  "the read is damaged: page 0 of block 40 reads all 0x00, which the console's "
                                  "bad-block mark never does, and a reserve block names the block: the reader dropped "
                                  "it",
                                  "Nothing was written. Read the console's NAND again and give both reads, each after "
                                  "--xbox: where every read holds this page alike, it is the mark the chip came with, "
                                  "and the run goes on."));

    const ProcessResult both =
        generateFromReads({path("xbox-1.bin"), path("xbox-2.bin")}, {path("halvorn.bin")}, path("out.bin"));
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(readFile(path("out.bin")), generated(Scenarios::consoleWithRemap(), {}));
}

// Reads that all hold one place damaged: the hint asks for one more read,
// not for the reads the user has given.
TEST_F(GenerateReads, ReadsThatAllHoldADamagedPlaceAskForOneMore)
{
    XNandFlashUPtr read = console().build();
    ReadFaults::droppedPage(10, 7, 0xFF)(*read);
    read->save(path("xbox-1.bin"));
    read->save(path("xbox-2.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    const ProcessResult result =
        generateFromReads({path("xbox-1.bin"), path("xbox-2.bin")}, {path("halvorn.bin")}, path("out.bin"));
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.err, cliFailure("Xbox 360 dump merged from 2 reads", path("xbox-1.bin"),
                                     "the read is damaged: page 7 of block 10, in file \"kernel\", reads erased: the "
                                     "reader dropped it",
                                     "Nothing was written: every read holds these places damaged. Read the console's "
                                     "NAND again and add the read with one more --xbox: the merge takes each page "
                                     "from a read that holds it."));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));
}

// A bad block of a file without a reserve block is a loss that no new
// read mends once every read holds it alike: the run says so, and only
// --accept-lost-data makes an image that carries it. From one read it may
// still be the reader's: the option does not reach it, and the hint says
// what does.
TEST_F(GenerateReads, TheConsolesOwnLossGoesIntoAnImageOnlyWhenAsked)
{
    const ImageBuilder lost = console().badBlock(10);
    lost.save(path("xbox-1.bin"));
    lost.save(path("xbox-2.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    const std::vector<std::string> both = {path("xbox-1.bin"), path("xbox-2.bin")};
    const std::string place =
        "block 10, in file \"kernel\", is bad and no reserve block stands in for it: its data is lost";

    const ProcessResult refused = generateFromReads(both, {path("halvorn.bin")}, path("out.bin"));
    EXPECT_EQ(refused.status, 7);
    EXPECT_EQ(refused.err, cliFailure("Xbox 360 dump merged from 2 reads", path("xbox-1.bin"),
                                      place + ", alike in every read: the console's own flash lost this data",
                                      "Nothing was written. Another read cannot help, and the image would carry the "
                                      "same loss as the console's flash. To make it all the same, run generate again "
                                      "with --accept-lost-data."));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));

    const ProcessResult accepted =
        generateFromReads(both, {path("halvorn.bin")}, path("out.bin"), {"--accept-lost-data"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_NE(accepted.err.find(place + ", alike in every read: the console's own flash lost this data, and the "
                                        "image carries the same loss, as asked\n"),
              std::string::npos)
        << accepted.err;
    EXPECT_EQ(readFile(path("out.bin")), generated(lost, {}));

    const ProcessResult oneRead = runProgram(
        VELARIN_CLI, {"generate", "--accept-lost-data", path("xbox-1.bin"), path("halvorn.bin"), path("one.bin")});
    EXPECT_EQ(oneRead.status, 7);
    EXPECT_EQ(oneRead.err, cliFailure("Xbox 360 dump", path("xbox-1.bin"), "the read is damaged: " + place,
                                      "Nothing was written. Read the console's NAND again and give both reads, "
                                      "each after --xbox: where every read holds this loss alike, it is the "
                                      "console's own, and --accept-lost-data takes it into the image."));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("one.bin"))));
}

// Two reads that hold two contents passing their EDC check in one page: no
// rule chooses between them, so the run lists the page and writes nothing,
// whichever dump it is.
TEST_F(GenerateReads, AnUnresolvedPageFailsTheRunAndWritesNothing)
{
    struct Case {
        const char* role;
        const char* option;
        bool xboxTies;
    };
    for (const Case& c : {Case{"Xbox 360 dump", "--xbox", true}, Case{"Halvorn dump", "--halvorn", false}}) {
        const std::vector<std::string> tied =
            saveReads(c.option + 2, reads(console().build(), Scenarios::consoleRead(10, 3, true)));
        console().save(path("other.bin"));
        const std::vector<std::string> xboxReads = c.xboxTies ? tied : std::vector<std::string>{path("other.bin")};
        const std::vector<std::string> deviceReads = c.xboxTies ? std::vector<std::string>{path("other.bin")} : tied;
        const std::vector<std::string> entries = directory.entries();

        const ProcessResult result = generateFromReads(xboxReads, deviceReads, path("out.bin"));
        EXPECT_EQ(result.status, 1) << c.role;
        EXPECT_EQ(result.err, cliFailure(std::string(c.role) + " merged from 2 reads", tied[0],
                                         "its 2 reads cannot be merged: 1 page is left unresolved",
                                         "Nothing was written. Read the chip again and add the read with one more " +
                                             std::string(c.option) + ": another read can settle each unresolved page."))
            << c.role;
        // The reads are named first, for the listing to tell which is which.
        const std::string readsNamed = std::string(c.role) + ", read 1: " + tied[0] + "\n" + c.role +
                                       ", read 2: " + tied[1] + "\n";
        EXPECT_EQ(result.out.rfind(readsNamed + "1 page in 1 block is unresolved", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("  page 3: read 1 passes its EDC check; read 2 passes its EDC check\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(directory.entries(), entries) << c.role;
        EXPECT_EQ(readFile(tied[1]), imageBytes(*Scenarios::consoleRead(10, 3, true))) << c.role;
    }
}

// With one read of each dump, the form with options is the three-path run:
// the same output, messages, exit status and image, also where the output
// is a dump or the dump is damaged.
TEST_F(GenerateReads, OneReadOfEachIsTheThreePathRun)
{
    const std::vector<std::pair<const char*, std::function<XNandFlashUPtr()>>> xboxDumps = {
        {"out.bin", [] { return console().build(); }},
        {"xbox.bin", [] { return console().build(); }},
        {"out.bin", [] { return Scenarios::consoleRead(10, 3); }},
    };
    for (const auto& [output, xbox] : xboxDumps) {
        std::vector<ProcessResult> results;
        std::vector<std::vector<std::string>> entries;
        std::vector<std::vector<std::uint8_t>> images;
        for (const bool withOptions : {false, true}) {
            for (const std::string& entry : directory.entries())
                std::filesystem::remove(fsPath(path(entry)));
            xbox()->save(path("xbox.bin"));
            ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
            results.push_back(withOptions ? generateFromReads({path("xbox.bin")}, {path("halvorn.bin")}, path(output))
                                          : runProgram(VELARIN_CLI, {"generate", path("xbox.bin"),
                                                                     path("halvorn.bin"), path(output)}));
            entries.push_back(directory.entries());
            images.push_back(std::filesystem::exists(fsPath(path(output))) ? readFile(path(output))
                                                                           : std::vector<std::uint8_t>());
        }
        EXPECT_EQ(entries[1], entries[0]) << output;
        EXPECT_EQ(results[1].status, results[0].status) << output;
        EXPECT_EQ(results[1].out, results[0].out) << output;
        EXPECT_EQ(results[1].err, results[0].err) << output;
        EXPECT_EQ(images[1], images[0]) << output;
    }
}

// Each read of several is named in a notice by its dump and its place: a
// longer second read of the console warns, a missing second read of the
// Halvorn chip fails the run, which writes nothing.
TEST(GenerateRun, NoticesNameEachReadOfSeveralByItsDumpAndPlace)
{
    const TempDirectory directory;
    console().save(directory.file("xbox-1.bin"));
    std::vector<std::uint8_t> longer = console().bytes();
    longer.resize(longer.size() + 512, 0xFF);
    writeFile(directory.file("xbox-2.bin"), longer);
    ImageBuilder::saveBlankDump(directory.file("halvorn-1.bin"), {11});

    const GenerateRun::Outcome outcome =
        GenerateRun::run({directory.file("xbox-1.bin"), directory.file("xbox-2.bin")},
                         {directory.file("halvorn-1.bin"), directory.file("halvorn-2.bin")}, directory.file("out.bin"));
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0].role, "Xbox 360 dump, read 2");
    EXPECT_EQ(outcome.warnings[0].path, directory.file("xbox-2.bin"));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::io);
    EXPECT_EQ(outcome.failure->role, "Halvorn dump, read 2");
    EXPECT_EQ(outcome.failure->path, directory.file("halvorn-2.bin"));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn-1.bin", "xbox-1.bin", "xbox-2.bin"}));
}

// A read of a merged dump is never written over: the merge changes no read.
TEST_F(GenerateReads, OutputMayNotBeAReadOfAMergedDump)
{
    const std::vector<std::string> xboxReads =
        saveReads("xbox", reads(console().build(), Scenarios::consoleRead(10, 3)));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    const ProcessResult result = generateFromReads(xboxReads, {path("halvorn.bin")}, xboxReads[1]);
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.err, cliFailure("output file", xboxReads[1],
                                     "is the Xbox 360 dump, read 2: a run never writes over a read it merges",
                                     "Choose another name for the new image: each read stays as it was read."));
    EXPECT_EQ(readFile(xboxReads[1]), imageBytes(*Scenarios::consoleRead(10, 3)));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox-1.bin", "xbox-2.bin"}));
}

} // namespace
} // namespace Velarin
