// velarin-cli check-flash on read-backs of a flashed chip: each verdict
// with its place, exit status and next step, and the step it prints runs
// as printed.
#include "RunSteps.h"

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
    const std::string command = first.err.substr(start + lead.size(), first.err.find(". A read", start) - start -
                                                                          lead.size());
    putFirstOnSearchPath(fsPath(VELARIN_CLI).parent_path().u8string());
    const ProcessResult again = runInShell(
        command + " " + shellWord(readBack("second.bin", ReadFaults::intact), systemShell), directory.path());
    EXPECT_EQ(again.status, 0) << command << "\n" << again.out << again.err;
    EXPECT_NE(again.out.find("The chip holds the image"), std::string::npos) << again.out;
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
