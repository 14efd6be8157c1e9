// The extract run through velarin-cli extract: the files of a composed dump
// written byte for byte into a folder, each kind of name unsafe in a folder
// written under its escaped form and nowhere else, damage told and the file
// written all the same, and the errors of a dump, a name and a folder.
#include "support/ImageBuilder.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Order matters: of names equal but for case, the first keeps its name and the later ones have
// every character escaped as its hex code, so "kernel" and "KERNEL" stay apart even where case is
// ignored. The third "twice" would escape just as the second does, hence its ~2. The refusal test
// below also expects "one" and "several" to come first.
const std::vector<Extracted> files = {
    {"one", {10}, 300, nullptr},
    {"several", {11, 12, 13}, 2 * 0x4000 + 700, nullptr},
    {"abcdefghijklmnopqrstuv", {14}, 512, nullptr},
    {"remapped", {20}, 0x4000, nullptr},
    {"a/b", {40}, 10, "a%2Fb"},
    {"..\\x", {41}, 10, "..%5Cx"},
    {"..", {42}, 10, "%2E%2E"},
    {"Con.txt", {43}, 10, "%43on.txt"},
    {"a?b", {44}, 10, "a%3Fb"},
    {"end.", {45}, 10, "end%2E"},
    {"tab\t", {46}, 10, "tab%09"},
    {"Kernel", {47}, 10, nullptr},
    {"kernel", {48}, 10, "%6B%65%72%6E%65%6C"},
    {"KERNEL", {49}, 10, "%4B%45%52%4E%45%4C"},
    {"twice", {50}, 10, nullptr},
    {"twice", {51}, 10, "%74%77%69%63%65"},
    {"twice", {52}, 10, "%74%77%69%63%65~2"},
};

class ExtractCommand : public testing::Test {
protected:
    void SetUp() override
    {
        ImageBuilder builder;
        for (const Extracted& file : files)
            builder.file(file.name, file.chain, file.size);
        // "damaged" stays out of the table because its bytes will not match contents(). Block 20
        // is remapped to 1000, yet "remapped" must still hold the data built for block 20.
        builder.file("damaged", {30}, 1024).remap(20, 1000);
        XNandFlashUPtr image = builder.build();
        // The bit changes only after build(), which leaves page 1 of block 30 failing its EDC
        // check.
        ReadFaults::misreadBit(30, 1, 5)(*image);
        image->save(dump);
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
    std::vector<std::string> written = {"damaged"};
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
    // Lists the folder above out, where a name such as "..\x" could land on Windows if written
    // unescaped.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"out", "xbox.bin"}));
    EXPECT_NE(result.out.find("several  33,468 bytes  3 blocks\n"), std::string::npos) << result.out;
    // The 17 files of the table and "damaged".
    EXPECT_NE(result.out.find("Extracted 18 files ("), std::string::npos) << result.out;
}

TEST_F(ExtractCommand, WritesADamagedFileWithWhatCanBeReadAndWarns)
{
    const ProcessResult result = runProgram(VELARIN_CLI, {"extract", dump, out, "damaged"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TempDirectory::entriesOf(out), std::vector<std::string>{"damaged"});
    const std::vector<std::uint8_t> expected = contents({30}, 1024);
    const std::vector<std::uint8_t> read = readFile(in(out, "damaged"));
    // Must hold before std::mismatch, which reads expected for as long as read lasts.
    ASSERT_EQ(read.size(), expected.size());
    // Page 0 is whole and the first wrong byte is byte 5 of page 1, at offset 517: the damaged
    // page goes into the file as it was read.
    EXPECT_EQ(std::mismatch(read.begin(), read.end(), expected.begin()).first - read.begin(), 512 + 5);
    EXPECT_NE(result.err.find("page 1 of block 30 (file \"damaged\") fails its EDC check"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("hint: Read the NAND again and merge"), std::string::npos) << result.err;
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

TEST_F(ExtractCommand, RefusesWhatItCannotReadNameOrWrite)
{
    ImageBuilder::saveBlankDump(directory.file("blank.bin"), {});
    // The third case names one file that exists and one that does not: "one" must not be written
    // either. The fourth asks for a folder below the dump, which is a file, so the folder cannot
    // be created.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string told;
    } cases[] = {
        {{"extract", directory.file("missing.bin"), out}, 3, "dump '"},
        {{"extract", directory.file("blank.bin"), out}, 6, "hint: "},
        {{"extract", dump, out, "one", "nothing"}, 2, "no file \"nothing\"\nhint: Its files are: one, several"},
        {{"extract", dump, in(dump, "out")}, 3, "folder '"},
    };
    for (const auto& refused : cases) {
        const ProcessResult result = runProgram(VELARIN_CLI, refused.arguments);
        EXPECT_EQ(result.status, refused.status) << refused.arguments[1] << result.err;
        EXPECT_NE(result.err.find(refused.told), std::string::npos) << result.err;
        // Checked after each case: "out" is not in the list, so a refused run must not even leave
        // its folder behind.
        EXPECT_EQ(directory.entries(), std::vector<std::string>({"blank.bin", "xbox.bin"})) << result.err;
    }
}

} // namespace
} // namespace Velarin
