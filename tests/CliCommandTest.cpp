// The commands a run prints for the user to paste into the system's shell.
#include "CliCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velarin {
namespace {

struct WordCase {
    Shell shell;
    std::string path;
    std::string word;
};

TEST(ShellWord, QuotesWhatTheShellWouldReadOtherwise)
{
    const WordCase cases[] = {
        {Shell::posix, "/dumps/xbox.bin", "/dumps/xbox.bin"},
        {Shell::posix, "/dumps/my image.bin", "'/dumps/my image.bin'"},
        {Shell::posix, "/dumps/Ann's.bin", "'/dumps/Ann'\\''s.bin'"},
        {Shell::posix, "/dumps/$HOME.bin", "'/dumps/$HOME.bin'"},
        {Shell::posix, "/dumps/d\xC3\xBCmp.bin", "'/dumps/d\xC3\xBCmp.bin'"},
        {Shell::posix, "", "''"},
        // The command prompt knows no single quotes; PowerShell reads a
        // comma as a list and an at sign as a splat.
        {Shell::windows, "C:\\dumps\\xbox.bin", "C:\\dumps\\xbox.bin"},
        {Shell::windows, "C:\\my dumps\\Ann's d\xC3\xBCmp.bin", "\"C:\\my dumps\\Ann's d\xC3\xBCmp.bin\""},
        {Shell::windows, "C:\\dumps\\a,b.bin", "\"C:\\dumps\\a,b.bin\""},
        {Shell::windows, "@dump.bin", "\"@dump.bin\""},
        {Shell::windows, "C:\\dumps\\a&b.bin", "\"C:\\dumps\\a&b.bin\""},
    };
    for (const WordCase& c : cases)
        EXPECT_EQ(shellWord(c.path, c.shell), c.word) << c.path;
}

// Options follow the paths, unless a path begins with '-': then they come
// first and "--" ends them, so that the path does not read as an option.
TEST(CliCommand, PutsOptionsWhereNoPathReadsAsOne)
{
    const std::vector<OptionPath> reads = {{ReadOption::device, "a.bin"}, {ReadOption::xbox, "my x.bin"}};
    const std::string quoted = shellWord("my x.bin", systemShell);
    EXPECT_EQ(cliCommand("verify", {"image.bin"}, reads),
              "velarin-cli verify image.bin --halvorn a.bin --xbox " + quoted);
    EXPECT_EQ(cliCommand("verify", {"-image.bin"}, reads),
              "velarin-cli verify --halvorn a.bin --xbox " + quoted + " -- -image.bin");
    // Standard input reads as itself.
    EXPECT_EQ(cliCommand("info", {"-"}), "velarin-cli info -");
}

} // namespace
} // namespace Velarin
