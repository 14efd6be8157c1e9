#include "CliCommand.h"
#include "Messages.h"
#include "RunSteps.h"
#include "Velarin.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <tuple>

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

    TempDirectory directory;
};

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

// Standard input with no dump piped in is told how to give one.
TEST_F(CommandLineTest, InfoOnAnEmptyStandardInputSaysHowToPipeADump)
{
    const ProcessResult result = runProgramWithInput(VELARIN_CLI, {"info", "-"}, {});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, cliFailure("dump", "-", "is empty (0 bytes)",
                                     "Pipe or redirect a dump into it: velarin-cli info - < dump.bin"));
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
        // The file to replace is read first, to be kept.
        EXPECT_EQ(result.err, cliFailure("output file", path("out.bin"),
                                         "cannot keep a copy of the file it replaces: cannot open: " + inUse,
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

    // Each way of giving the dumps prints a check that reads them as the run
    // did: its one file, every read, or the copy kept of standard input.
    const std::string second = folder + "/xbox 2.bin";
    Scenarios::consoleRead(10, 3)->save(second);
    const std::string redirected = "velarin-cli generate - " + shellWord(halvorn, systemShell) + " " +
                                   shellWord(folder + "/piped.bin", systemShell) + " < " +
                                   shellWord(xbox, systemShell);
    for (const ProcessResult& saved :
         {cli({"generate", xbox, halvorn, folder + "/image.bin"}),
          cli({"generate", "--xbox", xbox, "--xbox", second, "--halvorn", halvorn, folder + "/merged.bin"}),
          runInShell(redirected, directory.path())}) {
        ASSERT_EQ(saved.status, 0) << saved.err;
        // Printed as UTF-8, which the Windows console is switched to.
        const std::string image = lineAfter(saved.out, "Saved to: ");
        EXPECT_EQ(image.rfind(folder, 0), 0u) << image;
        const std::string verify = lineAfter(saved.out, "Before flashing, check it: ");
        const ProcessResult verified = runInShell(verify, directory.path());
        EXPECT_EQ(verified.status, 0) << verify << "\n" << verified.err;
        EXPECT_NE(verified.out.find("safe to flash"), std::string::npos) << verified.out;
        EXPECT_EQ(verified.out.find("warning"), std::string::npos) << verified.err;

        // After flashing: the check with a read-back's path added.
        const std::string checkFlash = lineAfter(saved.out, "path added at the end: ");
        const ProcessResult checked =
            runInShell(checkFlash + " " + shellWord(image, systemShell), directory.path());
        EXPECT_EQ(checked.status, 2) << checkFlash << "\n" << checked.err; // the image itself is no read-back
        writeFile(folder + "/read-back.bin", readFile(image));
        const ProcessResult held =
            runInShell(checkFlash + " " + shellWord(folder + "/read-back.bin", systemShell), directory.path());
        EXPECT_EQ(held.status, 0) << checkFlash << "\n" << held.err;
    }
    EXPECT_EQ(readFile(folder + "/piped.bin.xbox.bin"), console().bytes());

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
    EXPECT_NE(help.out.find("velarin-cli generate --xbox READ [--xbox READ ...] --halvorn READ [--halvorn READ ...] "
                            "OUTPUT\n"),
              std::string::npos);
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
    const std::string generateHelp = "velarin-cli generate --help shows its usage and options.";
    const std::string dashes = generateHelp + " To name a file that begins with '-', put -- before the paths: "
                                              "velarin-cli generate -- XBOX_DUMP HALVORN_DUMP OUTPUT.";
    const std::string readsForm =
        "generate with --xbox and --halvorn takes one of each at least and one path, OUTPUT";
    const std::string readsUsage =
        "Usage: velarin-cli generate --xbox READ [--xbox READ ...] --halvorn READ [--halvorn READ ...] OUTPUT";
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> misuses = {
        {{}, "no command given", listed},
        {{"frob"}, "unknown command 'frob'",
         "The commands are generate, verify, check-flash, compare, merge, info and extract: velarin-cli --help tells "
     "more."},
        {{"generate", "a"}, "generate takes 3 paths, got 1",
         "Usage: velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT"},
        {{"generate", "a", "b", "c", "d"}, "generate takes 3 paths, got 4",
         "Usage: velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT"},
        {{"generate", "a", "b", "--force"}, "unknown option '--force'", generateHelp},
        {{"generate", "a", "-v", "c"}, "unknown option '-v'", generateHelp},
        {{"info", "-o", "a"}, "unknown option '-o'", "velarin-cli info --help shows its usage and options."},
        {{"generate", "-xbox.bin", "b", "c"}, "unknown option '-xbox.bin'", dashes},
        {{"generate", "a", "b", "-out/image"}, "unknown option '-out/image'", dashes},
        {{"generate", "a", "b", "-"}, "OUTPUT is '-': what is written goes to a file, never to standard output",
         "Name the file to write as OUTPUT."},
        {{"compare", "-", "-"}, "'-' is given more than once: standard input can be read only once",
         "Read one dump from standard input and name the others' files."},
        {{"generate", "--xbox", "a", "out"}, readsForm, readsUsage},
        {{"generate", "--xbox", "a", "--halvorn", "b"}, readsForm, readsUsage},
        {{"generate", "--xbox", "a", "--halvorn", "b", "c", "out"}, readsForm, readsUsage},
        {{"generate", "a", "--halvorn"}, "--halvorn needs the path of a read after it", readsUsage},
        {{"generate", "--xbox", "a", "--xbox", "--", "b"}, "--xbox needs the path of a read after it", readsUsage},
        {{"generate", "--xbox", "-", "--halvorn", "-", "out"},
         "'-' is given more than once: standard input can be read only once",
         "Read one dump from standard input and name the others' files."},
        {{"generate", "--xbox", "-", "--xbox", "a", "--halvorn", "b", "out"},
         "'-' is one of several reads of a chip: a read from standard input is gone once merged, so nothing could "
         "check against it again",
         "Save that read to a file first and give the file's path."},
        {{"verify", "image", "--xbox", "a"},
         "verify with --halvorn takes one of it at least, --xbox as many as given, and one path, IMAGE",
         "Usage: velarin-cli verify IMAGE --halvorn READ [--halvorn READ ...] [--xbox READ ...]"},
        {{"info"}, "info takes 1 path, got 0", "Usage: velarin-cli info DUMP"},
        {{"--help", "x"}, "--help takes no arguments, got 1", listed},
        {{"\x1b[2J"}, "unknown command '\\x1B[2J'",
         "The commands are generate, verify, check-flash, compare, merge, info and extract: velarin-cli --help tells "
     "more."},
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
