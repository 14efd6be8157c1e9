// velarin-cli check-flash on read-backs of a flashed chip: each verdict
// with its place, exit status and next step, and the step it prints runs
// as printed.
#include "CliCommand.h"
#include "RunReport.h"
#include "RunSteps.h"
#include "Sha256.h"

#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velarin {
namespace {

using namespace Testing;

const std::set<std::uint16_t> chipBadBlocks = {11};

std::string readText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

ProcessResult cli(const std::vector<std::string>& arguments)
{
    return runProgram(VELARIN_CLI, arguments);
}

class CheckFlash : public testing::Test {
protected:
    CheckFlash() { Scenarios::generatedImage(Scenarios::console(), chipBadBlocks)->save(image); }

    // A read-back of the flashed chip as `fault` leaves it, saved as `name`.
    std::string readBack(const std::string& name, const ReadFaults::Fault& fault)
    {
        const XNandFlashUPtr read = Scenarios::generatedImage(Scenarios::console(), chipBadBlocks);
        fault(*read);
        read->save(directory.file(name));
        return directory.file(name);
    }

    TempDirectory directory;
    const std::string image = directory.file("image.bin");
};

struct Verdict {
    const char* name;
    ReadFaults::Fault fault;
    int status;
    const char* place; // the line that tells the place, where the chip does not hold the image
    const char* hint;  // the start of the hint
};

class CheckFlashVerdict : public CheckFlash, public testing::WithParamInterface<Verdict> {};

TEST_P(CheckFlashVerdict, TellsThePlaceAndWhatToDo)
{
    const Verdict& verdict = GetParam();
    const ProcessResult result = cli({"check-flash", image, readBack("read-back.bin", verdict.fault)});
    EXPECT_EQ(result.status, verdict.status) << result.out << result.err;
    if (verdict.status == 0) {
        EXPECT_NE(result.out.find("The chip holds the image"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
        return;
    }
    EXPECT_NE(result.out.find(std::string("\n") + verdict.place + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(std::string("hint: ") + verdict.hint), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    ReadBacks, CheckFlashVerdict,
    testing::Values(
        Verdict{"Exact", ReadFaults::intact, 0, "", ""},
        Verdict{"BadBlockReadingNoise", ReadFaults::misreadBlocks(11, 11, 40), 0, "", ""},
        Verdict{"Misread", ReadFaults::misreadBit(10, 3, 17), 1,
                "Block 10, page 3 (file kernel): fails its EDC check in the read-back: misread",
                "Read the chip again into a new file"},
        Verdict{"LeftUnwritten", ReadFaults::droppedFrom(12), 1,
                "Block 12, pages 0-31 (file kernel): read erased where the image holds data: not flashed",
                "Flash the image onto the chip again"},
        Verdict{"NewBadBlock", ReadFaults::markedBad(13), 1,
                "Block 13 (file kernel): is good on the image but reads bad: the chip has a new bad block",
                "The chip has a new bad block"}),
    [](const testing::TestParamInfo<Verdict>& info) { return std::string(info.param.name); });

// The misread's hint prints the check to run again with a new read added
// at its end; so run, with a good read, the chip is confirmed.
TEST_F(CheckFlash, AMisreadIsSettledByTheCommandItPrintsWithASecondRead)
{
    const std::string misread = readBack("misread.bin", ReadFaults::misreadBit(100, 0, 3));
    const ProcessResult first = cli({"check-flash", image, misread});
    ASSERT_EQ(first.status, 1) << first.err;
    const std::string lead = "added at the end: ";
    const std::size_t start = first.err.find(lead);
    ASSERT_NE(start, std::string::npos) << first.err;
    const std::string command =
        first.err.substr(start + lead.size(), first.err.find('\n', start) - start - lead.size());
    putFirstOnSearchPath(fsPath(VELARIN_CLI).parent_path().u8string());
    const ProcessResult again = runInShell(
        command + " " + shellWord(readBack("second.bin", ReadFaults::intact), systemShell), directory.path());
    EXPECT_EQ(again.status, 0) << command << "\n" << again.out << again.err;
    EXPECT_NE(again.out.find("The chip holds the image"), std::string::npos) << again.out;
}

// The verdict goes into the report of the image that generate wrote, with
// the read-back's digest as sha256sum prints it; a report of another image
// is left as it is, and a warning says why.
TEST_F(CheckFlash, AddsItsVerdictToTheImagesReport)
{
    Scenarios::console().save(directory.file("xbox.bin"));
    ImageBuilder::saveBlankDump(directory.file("halvorn.bin"), chipBadBlocks);
    ASSERT_EQ(cli({"generate", directory.file("xbox.bin"), directory.file("halvorn.bin"), image}).status, 0);
    const std::string generated = readText(image + ".txt");
    const std::string read = readBack("read-back.bin", ReadFaults::misreadBit(10, 3, 17));

    const ProcessResult checked = cli({"check-flash", image, read});
    EXPECT_EQ(checked.status, 1) << checked.err;
    const std::string report = readText(image + ".txt");
    ASSERT_EQ(report.substr(0, generated.size()), generated);
    const std::string added = report.substr(generated.size());
    EXPECT_EQ(added.rfind("\nCheck of the flashed chip, made ", 0), 0u) << added;
    EXPECT_NE(added.find("\n" + RunReport::sha256sumLine(Sha256::of(readFile(read).data(), readFile(read).size()), read)),
              std::string::npos)
        << added;
    EXPECT_NE(added.find("Block 10, page 3 (file kernel): fails its EDC check in the read-back: misread\nVerdict: "
                         "the chip cannot be confirmed to hold the image"),
              std::string::npos)
        << added;

    // The image made anew for another chip: the report no longer names it.
    Scenarios::generatedImage(Scenarios::console(), {50})->save(image);
    const ProcessResult other = cli({"check-flash", image, read});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("warning: report '" + image + ".txt': is the report of another image"), std::string::npos)
        << other.err;
    EXPECT_EQ(readText(image + ".txt"), report);
}

// A read of another chip, or the console's own dump, is told for what it
// is, before any of its pages: it would read as a chip not flashed, or as
// one with the console's bad blocks for new ones.
TEST_F(CheckFlash, TellsAReadOfAnotherChipOrAConsolesDumpForWhatItIs)
{
    const ProcessResult other = cli({"check-flash", image, readBack("other.bin", ReadFaults::anotherChip)});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("read-back '" + directory.file("other.bin") +
                             "': is no read of a chip that holds this image: it differs from the image in "),
              std::string::npos)
        << other.err;
    EXPECT_EQ(other.out, "");

    Scenarios::consoleWithRemap().badBlock(13).save(directory.file("console.bin"));
    const ProcessResult console = cli({"check-flash", image, directory.file("console.bin")});
    EXPECT_EQ(console.status, 1);
    EXPECT_NE(console.err.find("is a dump of a console, not a read of the flashed Halvorn chip"), std::string::npos)
        << console.err;
}

TEST_F(CheckFlash, RefusesTheImageAsItsOwnReadBackAndAMissingRead)
{
    const ProcessResult itself = cli({"check-flash", image, image});
    EXPECT_EQ(itself.status, 2);
    EXPECT_NE(itself.err.find("read-back '" + image + "': is the image's own file"), std::string::npos) << itself.err;

    const ProcessResult missing = cli({"check-flash", image, directory.file("none.bin")});
    EXPECT_EQ(missing.status, 3) << missing.err;
}

} // namespace
} // namespace Velarin
