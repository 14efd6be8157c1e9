// The merge run, mostly through velarin-cli merge on reads made from one
// composed dump by changing chosen pages: what it decides and reports, the
// merged dump byte for byte, and that a refusal or an error writes nothing
// and changes no read.
#include "MergeRun.h"
#include "PageSpare.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using namespace Testing;
using Bytes = std::vector<std::uint8_t>;
using Damage = std::function<void(XNandFlash&)>;

// The chip as it is: the console with bad block 70, and a page of the used
// free block 103 whose stored EDC has gone stale on the chip itself, so
// that every read of it fails its EDC check, and so does every merged dump.
XNandFlashUPtr chip()
{
    XNandFlashUPtr image = Scenarios::console().badBlock(70).build();
    image->getPage(103, 4)[512 + 14] ^= 0x01;
    return image;
}

// A misread bit: the page fails its EDC check.
Damage flip(std::uint32_t block, std::uint32_t page, std::uint32_t byte)
{
    return [=](XNandFlash& image) { image.getPage(block, page)[byte] ^= 0x04; };
}

// A page that reads differently but passes its EDC check all the same.
Damage forge(std::uint32_t block, std::uint32_t page)
{
    return [=](XNandFlash& image) {
        image.getPage(block, page)[7] ^= 0x40;
        ImageBuilder::reseal(image.getPage(block, page));
    };
}

Damage both(Damage first, Damage second)
{
    return [=](XNandFlash& image) {
        first(image);
        second(image);
    };
}

const Damage intact = [](XNandFlash&) {};

enum class Written { chip, firstRead, nothing };

struct MergeCase {
    const char* name;
    std::vector<Damage> reads;
    int status;
    std::string report; // after the "Read N:" lines, up to the block map
    std::vector<std::string> mapRows;
    Written written;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

const char* const nothingWritten = "Nothing was written. Read the chip again and add the read to the merge.\n";

// What a merged dump of the chip is warned of: its stale page.
std::string staleWarning(const std::string& output)
{
    return cliWarning("output file", output,
                      "1 page of a good block fails the EDC check in the merged dump: page 4 of block 103",
                      "No read holds an intact copy there, so a console's dump merged from these reads does not "
                      "mount: read the chip again and add the read to the merge. A Halvorn chip's dump needs only "
                      "its bad-block markers and serves as it is.");
}

std::string decided(const std::string& counts, const std::string& edc, const std::string& majority,
                    const std::string& ignored, const std::string& takenFrom)
{
    return counts + "\nDecided by the EDC check: " + edc + "\nDecided by majority: " + majority +
           "\nDifferences ignored in bad blocks (taken from read 1): " + ignored +
           "\nDecided pages taken from each read: " + takenFrom + "\n";
}

std::string unresolved(const std::string& counts, const std::string& pages)
{
    return counts + " unresolved; reads named together hold the same bytes there:\n" + pages;
}

class Merge : public testing::TestWithParam<MergeCase> {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }
    TempDirectory directory;
};

TEST_P(Merge, DecidesPageByPageAndWritesOnlyAWholeDecision)
{
    const MergeCase& c = GetParam();
    std::vector<std::string> arguments = {"merge"};
    std::vector<Bytes> reads;
    std::string header;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        XNandFlashUPtr read = chip();
        c.reads[i](*read);
        arguments.push_back(path("read" + std::to_string(i + 1) + ".bin"));
        read->save(arguments.back());
        reads.push_back(imageBytes(*read));
        header += "Read " + std::to_string(i + 1) + ": " + arguments.back() + "\n";
    }
    arguments.push_back(path("out.bin"));

    const ProcessResult result = runProgram(VELARIN_CLI, arguments);
    EXPECT_EQ(result.status, c.status);
    const bool written = c.written != Written::nothing;
    EXPECT_EQ(result.err, written ? staleWarning(path("out.bin")) : "");
    const AroundMap printed = splitAtMap(result.out);
    EXPECT_EQ(printed.before, header + c.report);
    EXPECT_EQ(markedRows(printed.map, '.'), c.mapRows);
    EXPECT_EQ(printed.after, written ? "Merged dump saved to " + path("out.bin") + ".\n" : nothingWritten);
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(readFile(path("read" + std::to_string(i + 1) + ".bin")), reads[i]);
    if (written)
        EXPECT_EQ(readFile(path("out.bin")), c.written == Written::chip ? imageBytes(*chip()) : reads[0]);
    else
        EXPECT_EQ(directory.entries().size(), c.reads.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    testing::Values(
        MergeCase{"TwoReadsTheEdcDecides",
                  {flip(11, 3, 100), both(flip(12, 5, 200), flip(20, 0, 520))},
                  0,
                  decided("3 pages differ in 3 blocks.", "3", "0", "0", "read 1: 2, read 2: 1"),
                  {"   0 ........ ...EE... ....E... ........"},
                  Written::chip},
        // Block 103's page fails in every read: two reads of it agree.
        MergeCase{"ThreeReadsPartlyByMajority",
                  {both(flip(11, 3, 100), flip(103, 4, 10)), flip(11, 3, 101), flip(13, 7, 5)},
                  0,
                  decided("3 pages differ in 3 blocks.", "2", "1", "0", "read 1: 1, read 2: 1, read 3: 1"),
                  {"   0 ........ ...E.E.. ........ ........", "  96 .......M ........ ........ ........"},
                  Written::chip},
        MergeCase{"NoiseInABadBlock",
                  {both(flip(70, 5, 3), flip(70, 0, 40)), both(flip(70, 5, 9), flip(70, 31, 520))},
                  0,
                  decided("3 pages differ in 1 block.", "0", "0", "3", "read 1: 0, read 2: 0"),
                  {"  64 ......X. ........ ........ ........"},
                  Written::firstRead},
        MergeCase{"TwoReadsPassTheEdcAndDiffer",
                  {intact, forge(13, 0)},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 13:\n  page 0: read 1 passes its EDC check; read 2 passes its EDC check\n"),
                  {"   0 ........ .....!.. ........ ........"},
                  Written::nothing},
        MergeCase{"BothDamagedInOnePage",
                  {both(flip(11, 3, 100), flip(11, 4, 9)), both(flip(11, 3, 300), flip(12, 5, 5))},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 11:\n  page 3: read 1 fails its EDC check; read 2 fails its EDC check\n"),
                  {"   0 ........ ...!E... ........ ........"},
                  Written::nothing},
        MergeCase{"AMajorityAgainstAPageThatPassesTheEdc",
                  {intact, intact, forge(13, 0)},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 13:\n  page 0: reads 1 and 2 pass their EDC check; read 3 passes its EDC check\n"),
                  {"   0 ........ .....!.. ........ ........"},
                  Written::nothing}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

class MergeCommand : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    // Runs merge, expecting the status and standard error, with nothing
    // written and the reads unchanged.
    void expectRefused(const std::vector<std::string>& arguments, int status, const std::string& err)
    {
        const std::vector<std::string> entries = directory.entries();
        const Bytes read = readFile(path("a.bin"));
        const ProcessResult result = runProgram(VELARIN_CLI, arguments);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(directory.entries(), entries);
        EXPECT_EQ(readFile(path("a.bin")), read);
    }

    static std::string misuse(const std::string& problem, const std::string& hint)
    {
        return "velarin-cli: error: " + problem + "\nhint: " + hint + "\n";
    }

    TempDirectory directory;
};

TEST_F(MergeCommand, UsageAndInputErrorsWriteNothing)
{
    chip()->save(path("a.bin"));
    chip()->save(path("b.bin"));
    writeFile(path("short.bin"), Bytes(16777216, 0xFF));
    makeLink(path("a.bin"), path("link.bin"));

    const std::string usage = "Usage: velarin-cli merge READ1 READ2 [READ3 ...] OUTPUT";
    const std::string otherName = "Choose another name for OUTPUT: a merge never writes over one of its reads.";
    expectRefused({"merge", path("a.bin"), path("out.bin")}, 2, misuse("merge takes 3 or more paths, got 2", usage));
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("b.bin")}, 2,
                  misuse("OUTPUT is read 2: merge never writes over one of its reads", otherName));
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("link.bin")}, 2,
                  misuse("OUTPUT is read 1: merge never writes over one of its reads", otherName));
    const std::string onceEach = "Give each read once: a file given twice would count twice in a majority.";
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("a.bin"), path("out.bin")}, 2,
                  misuse("read 3 is the same file as read 1", onceEach));
    expectRefused({"merge", path("a.bin"), path("link.bin"), path("out.bin")}, 2,
                  misuse("read 2 is the same file as read 1", onceEach));
    expectRefused({"merge", path("a.bin"), path("missing.bin"), path("out.bin")}, 3,
                  cliFailure("read 2", path("missing.bin"), "cannot open: " + systemWords(SystemError::fileNotFound),
                             "Check the file's name and folder, or choose the dump again."));
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("short.bin"), path("out.bin")}, 3,
                  cliFailure("read 3", path("short.bin"),
                             "is 16,777,216 bytes: a dump without the 16 spare bytes of each page; a 16 MB "
                             "small-block dump with spare areas has 17,301,504",
                             "Read the chip again with the spare areas: the reader must save 528 bytes a page, "
                             "17,301,504 in all."));
    expectRefused({"merge", path("a.bin"), path("b.bin"), directory.path()}, 3,
                  cliFailure("output file", directory.path(), "is a directory", "Choose a file name, not a folder."));
}

TEST_F(MergeCommand, IdenticalReadsNeedNoMergingAndAreCopied)
{
    chip()->save(path("a.bin"));
    chip()->save(path("b.bin"));
    const ProcessResult result = runProgram(VELARIN_CLI, {"merge", path("a.bin"), path("b.bin"), path("out.bin")});
    EXPECT_EQ(result.status, 0);
    // Two reads that agree on a page that fails its EDC check still make a dump that does not mount.
    EXPECT_EQ(result.err, staleWarning(path("out.bin")));
    EXPECT_EQ(result.out, "Read 1: " + path("a.bin") + "\nRead 2: " + path("b.bin") +
                              "\nThe reads are identical: merging was not needed. " + path("out.bin") +
                              " holds the same bytes.\n");
    EXPECT_EQ(readFile(path("out.bin")), imageBytes(*chip()));
}

// A file the merged dump replaces is kept beside it when it holds other
// bytes, under the first free name; the same dump again keeps nothing.
TEST_F(MergeCommand, AReplacedFileIsKeptUnlessItHoldsTheSameBytes)
{
    chip()->save(path("a.bin"));
    XNandFlashUPtr damaged = chip();
    flip(11, 3, 100)(*damaged);
    damaged->save(path("b.bin"));
    const Bytes older = {'o', 'l', 'd'};
    writeFile(path("out.bin"), older);
    writeFile(path("out.bin.orig"), {'x'});
    const std::vector<std::string> command = {"merge", path("a.bin"), path("b.bin"), path("out.bin")};
    const ProcessResult first = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, keptWarning(path("out.bin"), path("out.bin.orig.1")) + staleWarning(path("out.bin")));
    EXPECT_EQ(readFile(path("out.bin.orig.1")), older);
    EXPECT_EQ(readFile(path("out.bin")), imageBytes(*chip()));

    const ProcessResult again = runProgram(VELARIN_CLI, command);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, staleWarning(path("out.bin")));
    EXPECT_EQ(directory.entries(),
              (std::vector<std::string>{"a.bin", "b.bin", "out.bin", "out.bin.orig", "out.bin.orig.1"}));
}

// An output that names a read by another spelling is refused, and nothing is written.
TEST(MergeRun, RefusesAnOutputThatIsARead)
{
    const TempDirectory directory;
    Scenarios::console().save(directory.file("a.bin"));
    Scenarios::console().save(directory.file("b.bin"));
    const std::vector<std::string> reads = {directory.file("a.bin"), directory.file("b.bin")};
    EXPECT_EQ(MergeRun::findOutputAmongReads(reads, directory.file("b.bin")), std::optional<std::size_t>(1));
    EXPECT_EQ(MergeRun::findOutputAmongReads(reads, directory.file("out.bin")), std::nullopt);

    const MergeRun::Outcome outcome = MergeRun::run(reads, directory.path() + "/./a.bin");
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::misuse);
    EXPECT_EQ(outcome.failure->reason, "OUTPUT is read 1: merge never writes over one of its reads");
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

} // namespace
} // namespace Velarin
