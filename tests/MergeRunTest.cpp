// The merge run, mostly through velarin-cli merge on reads made from one
// composed dump the way readers damage reads: what it decides and reports,
// the merged dump byte for byte, and that a refusal or an error writes
// nothing and changes no read.
#include "MergeRun.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using namespace Testing;
using Bytes = std::vector<std::uint8_t>;
using namespace ReadFaults;

// The chip as it is: the console with bad block 70, and a page of the used
// free block 103 whose stored EDC has gone stale on the chip itself, so
// that every read of it fails its EDC check, and so does every merged dump.
XNandFlashUPtr chip()
{
    XNandFlashUPtr image = Scenarios::console().badBlock(70).build();
    image->getPage(103, 4)[512 + 14] ^= 0x01;
    return image;
}

enum class Written { chip, firstRead, nothing };

// A path in the test's folder by its name: "read2.bin", "out.bin".
using PathOf = std::function<std::string(const std::string& name)>;

struct MergeCase {
    const char* name;
    std::vector<Fault> reads;
    int status;
    // After the "Read N:" lines, up to the block map; empty for reads refused before merging, when nothing is printed.
    std::string report;
    std::vector<std::string> mapRows;
    Written written;
    std::function<std::string(const PathOf& path)> err;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

// What a merged dump of the chip is warned of: its stale page.
std::string staleWarning(const std::string& output)
{
    return cliWarning("output file", output,
                      "1 page of a good block fails the EDC check in the merged dump: page 4 of block 103",
                      "No read holds an intact copy there, so a console's dump merged from these reads does not "
                      "mount: read the chip again and add the read to the merge. A Halvorn chip's dump needs only "
                      "its bad-block markers and serves as it is.");
}

// The warning of a merged dump of the chip saved as out.bin.
std::string stale(const PathOf& path)
{
    return staleWarning(path("out.bin"));
}

std::function<std::string(const PathOf&)> unresolvedError(const std::string& pagesInBlocks)
{
    return [=](const PathOf&) {
        return "velarin-cli: error: the reads leave " + pagesInBlocks +
               " unresolved: nothing was written\nhint: Read the chip again and add the read: a further read "
               "settles a page by its EDC check or by majority.\n";
    };
}

std::string decided(const std::string& counts, const std::string& edc, const std::string& dropout,
                    const std::string& majority, const std::string& badBlocks, const std::string& takenFrom)
{
    return counts + "\nDecided by the EDC check: " + edc + "\nDecided over dropped pages (blank in some reads): " +
           dropout + "\nDecided by majority: " + majority + "\nIn bad blocks, taken as most reads hold them: " +
           badBlocks + "\nDecided pages taken from each read: " + takenFrom + "\n";
}

std::string unresolved(const std::string& counts, const std::string& pages)
{
    return counts + " unresolved; reads named together hold the same bytes there:\n" + pages;
}

// Pages first to last of a block as the listing of unresolved pages names
// them, the reads holding `contents` in each.
std::string listed(std::uint32_t first, std::uint32_t last, const std::string& contents)
{
    std::string text;
    for (std::uint32_t page = first; page <= last; ++page)
        text += "  page " + std::to_string(page) + ": " + contents + "\n";
    return text;
}
// `bits` bits misread in a page, one in each byte from `byte` on.
Fault misreadBits(std::uint32_t block, std::uint32_t page, std::uint32_t byte, std::uint32_t bits)
{
    return [=](XNandFlash& read) {
        for (std::uint32_t at = byte; at < byte + bits; ++at)
            misreadBit(block, page, at)(read);
    };
}

const std::string bothFail = "read 1 fails its EDC check; read 2 fails its EDC check";
const std::string failsAndBlank = "read 1 fails its EDC check; read 2 is blank";
const std::string blankAndFails = "read 1 is blank; read 2 fails its EDC check";

// The warning of a read ("read 3") that holds blank `pages` ("319 of the
// 319") of the pages that hold data in the other reads.
std::string littleHeldWarning(const PathOf& path, const std::string& read, const std::string& pages)
{
    return cliWarning(read, path("read" + read.substr(5) + ".bin"),
                      "holds blank " + pages +
                          " pages that hold data in the other reads: its reader read little or nothing (or it is "
                          "a blank chip), so it confirmed little",
                      "Leave " + read + " out of the merge and read the chip again.");
}

// The chip's reads and another chip's differ in the chip's 322 pages that
// are not erased: in 319 the chip's pass their EDC check (not the bad
// block's marked pages, nor block 103's stale page), and the other chip's
// in all 322.
const std::string otherChipEvidence =
    "they differ in 322 pages, and where one holds data that passes its EDC check, the other mostly holds other "
    "data or none (319 of read 1's 319, 319 of ";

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
    EXPECT_EQ(result.err, c.err([&](const std::string& name) { return path(name); }));
    const bool written = c.written != Written::nothing;
    if (c.report.empty()) {
        EXPECT_EQ(result.out, "");
    } else {
        const AroundMap printed = splitAtMap(result.out);
        EXPECT_EQ(printed.before, header + c.report);
        EXPECT_EQ(markedRows(printed.map, '.'), c.mapRows);
        EXPECT_EQ(printed.after, written ? "Merged dump saved to " + path("out.bin") + ".\n" : "");
    }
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
                  {misreadBit(11, 3, 100), both(misreadBit(12, 5, 200), misreadBit(20, 0, 520))},
                  0,
                  decided("3 pages differ in 3 blocks.", "3", "0", "0", "0", "read 1: 2, read 2: 1"),
                  {"   0 ........ ...EE... ....E... ........"},
                  Written::chip,
                  stale},
        // Block 103's page fails in every read: two reads of it agree.
        MergeCase{"ThreeReadsPartlyByMajority",
                  {both(misreadBit(11, 3, 100), misreadBit(103, 4, 10)), misreadBit(11, 3, 101), misreadBit(13, 7, 5)},
                  0,
                  decided("3 pages differ in 3 blocks.", "2", "0", "1", "0", "read 1: 1, read 2: 1, read 3: 1"),
                  {"   0 ........ ...E.E.. ........ ........", "  96 .......M ........ ........ ........"},
                  Written::chip,
                  stale},
        // A dropped page passes its EDC check as an erased page does: read 1
        // returns one all 0xFF, read 3 one all 0x00. Reads 2, 4 and 5 hold the chip.
        MergeCase{"DroppedPages",
                  {droppedPage(11, 3, 0xFF), intact, droppedPage(12, 5, 0x00), intact, intact},
                  0,
                  decided("2 pages differ in 2 blocks.", "0", "2", "0", "0",
                          "read 1: 1, read 2: 1, read 3: 0, read 4: 0, read 5: 0"),
                  {"   0 ........ ...DD... ........ ........"},
                  Written::chip,
                  stale},
        // One read drops a page of the kernel, the other misreads it: the
        // blank page must not win by its EDC check.
        MergeCase{"DroppedAndMisread",
                  {droppedPage(12, 5, 0xFF), misreadBit(12, 5, 200)},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 12:\n  page 5: read 1 is blank; read 2 fails its EDC check\n"),
                  {"   0 ........ ....!... ........ ........"},
                  Written::nothing,
                  unresolvedError("1 page in 1 block")},
        // A bit misread in an erased page of block 500: the erased page wins.
        MergeCase{"AnErasedPageMisread",
                  {intact, misreadBit(500, 9, 10)},
                  0,
                  decided("1 page differs in 1 block.", "1", "0", "0", "0", "read 1: 1, read 2: 0"),
                  {" 480 ........ ........ ....E... ........"},
                  Written::chip,
                  stale},
        // Eight bits are as many as an erased page may have misread and
        // still lose to the erased page.
        MergeCase{"AnErasedPageWithEightBitsMisread",
                  {intact, misreadBits(500, 9, 10, 8)},
                  0,
                  decided("1 page differs in 1 block.", "1", "0", "0", "0", "read 1: 1, read 2: 0"),
                  {" 480 ........ ........ ....E... ........"},
                  Written::chip,
                  stale},
        // Nine make it a programmed page misread, which the blank page may
        // be dropped: the two reads leave it unresolved.
        MergeCase{"AnErasedPageWithNineBitsMisread",
                  {intact, misreadBits(500, 9, 10, 9)},
                  1,
                  unresolved("1 page in 1 block is", "Block 500:\n" + listed(9, 9, blankAndFails)),
                  {" 480 ........ ........ ....!... ........"},
                  Written::nothing,
                  unresolvedError("1 page in 1 block")},
        // Two reads hold the chip's page, the third another that passes its EDC check too.
        MergeCase{"MajorityAmongPagesThatPassTheEdc",
                  {intact, otherValidPage(13, 0), intact},
                  0,
                  decided("1 page differs in 1 block.", "0", "0", "1", "0", "read 1: 1, read 2: 0, read 3: 0"),
                  {"   0 ........ .....M.. ........ ........"},
                  Written::chip,
                  stale},
        // Two reads, each holding another page that passes its EDC check: a tie.
        MergeCase{"TwoReadsPassTheEdcAndDiffer",
                  {intact, otherValidPage(13, 0)},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 13:\n  page 0: read 1 passes its EDC check; read 2 passes its EDC check\n"),
                  {"   0 ........ .....!.. ........ ........"},
                  Written::nothing,
                  unresolvedError("1 page in 1 block")},
        MergeCase{"TieOfFourReads",
                  {intact, otherValidPage(13, 0), otherValidPage(13, 0), intact},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 13:\n  page 0: reads 1 and 4 pass their EDC check; reads 2 and 3 pass their "
                             "EDC check\n"),
                  {"   0 ........ .....!.. ........ ........"},
                  Written::nothing,
                  unresolvedError("1 page in 1 block")},
        MergeCase{"BothDamagedInOnePage",
                  {both(misreadBit(11, 3, 100), misreadBit(11, 4, 9)),
                   both(misreadBit(11, 3, 300), misreadBit(12, 5, 5))},
                  1,
                  unresolved("1 page in 1 block is",
                             "Block 11:\n  page 3: read 1 fails its EDC check; read 2 fails its EDC check\n"),
                  {"   0 ........ ...!E... ........ ........"},
                  Written::nothing,
                  unresolvedError("1 page in 1 block")},
        // More than a screen: the first 20 pages, then what the map shows.
        MergeCase{"ManyUnresolvedPagesAreSummed",
                  {misreadBlocks(10, 11, 100), misreadBlocks(10, 11, 300)},
                  1,
                  unresolved("64 pages in 2 blocks are",
                             "Block 10:\n" + listed(0, 19, bothFail) +
                                 "...and 44 more pages in 2 blocks: the map shows them.\n"),
                  {"   0 ........ ..!!.... ........ ........"},
                  Written::nothing,
                  unresolvedError("64 pages in 2 blocks")},
        // Both reads' page 0 of bad block 70 fails its EDC check: the block
        // stays bad, and on a tie each page comes from read 1.
        MergeCase{"NoiseInABadBlock",
                  {both(misreadBit(70, 5, 3), misreadBit(70, 0, 40)),
                   both(misreadBit(70, 5, 9), misreadBit(70, 31, 520))},
                  0,
                  decided("3 pages differ in 1 block.", "0", "0", "0", "3", "read 1: 3, read 2: 0"),
                  {"  64 ......X. ........ ........ ........"},
                  Written::firstRead,
                  stale},
        // Read 1 is the noisy one: page 0 goes by majority, the others as most reads hold them.
        MergeCase{"NoiseInABadBlockOfRead1",
                  {both(misreadBit(70, 5, 3), misreadBit(70, 0, 40)), intact, misreadBit(70, 31, 520)},
                  0,
                  decided("3 pages differ in 1 block.", "0", "0", "1", "2", "read 1: 1, read 2: 2, read 3: 0"),
                  {"  64 ......X. ........ ........ ........"},
                  Written::chip,
                  stale},
        // Only read 1 marks block 13 bad, and no rule decides page 0: the
        // block is good, so its other differing pages are judged, not ignored.
        MergeCase{"ReadsDisagreeOnTheBadBlockMarker",
                  {both(markedBad(13), misreadBit(13, 5, 9)), misreadBit(13, 5, 300)},
                  1,
                  unresolved("2 pages in 1 block are",
                             "Block 13:\n  page 0: read 1 passes its EDC check; read 2 passes its EDC check\n" +
                                 listed(5, 5, bothFail)),
                  {"   0 ........ .....!.. ........ ........"},
                  Written::nothing,
                  unresolvedError("2 pages in 1 block")},
        MergeCase{"ReadsOfDifferentChips",
                  {intact, anotherChip},
                  1,
                  "",
                  {},
                  Written::nothing,
                  [](const PathOf& path) {
                      return "velarin-cli: error: read 1 '" + path("read1.bin") + "' and read 2 '" +
                             path("read2.bin") + "' are reads of different chips: " + otherChipEvidence +
                             "read 2's 322)\nhint: Merge only reads of one chip: "
                             "check which console or Halvorn chip each file was read from.\n";
                  }},
        MergeCase{"AReadOfAnotherChip",
                  {intact, intact, anotherChip},
                  1,
                  "",
                  {},
                  Written::nothing,
                  [](const PathOf& path) {
                      return cliFailure("read 3", path("read3.bin"),
                                        "is a read of another chip than read 1 '" + path("read1.bin") +
                                            "' and read 2 '" + path("read2.bin") + "': with read 1 '" +
                                            path("read1.bin") + "', " + otherChipEvidence + "read 3's 322)",
                                        "Leave read 3 out of the merge: merge only reads of one chip.");
                  }},
        // Read 2 fails its EDC check in every page but block 103's stale
        // one, which goes by majority, and so does bad block 70's page 0.
        MergeCase{"AStuckBitInEveryByte",
                  {intact, stuckBit, intact},
                  0,
                  decided("322 pages differ in 11 blocks.", "319", "0", "2", "1", "read 1: 322, read 2: 0, read 3: 0"),
                  {"   0 .E...... ..EEEE.. ....E... ........", "  64 ......X. ........ ........ ........",
                   "  96 ....EEEM ........ ........ ........"},
                  Written::chip,
                  [](const PathOf& path) {
                      return cliWarning("read 2", path("read2.bin"),
                                        "differs from every other read in 322 of the 322 pages that hold data: its "
                                        "reader misread it throughout (a stuck bit or a loose contact)",
                                        "Leave read 2 out of the merge; if the other reads do not merge without "
                                        "it, read the chip again.") +
                             stale(path);
                  }},
        // Block 70's marked page 0 and block 103's stale page fail their
        // EDC check in the two reads that hold them alike, and read 3 holds
        // them blank, passing: two reads do not misread a page alike, so
        // read 3 dropped them, as it dropped every other page.
        MergeCase{"TwoReadsAndOneOfNothing",
                  {intact, intact, readNothing},
                  0,
                  decided("322 pages differ in 11 blocks.", "0", "319", "2", "1", "read 1: 322, read 2: 0, read 3: 0"),
                  {"   0 .D...... ..DDDD.. ....D... ........", "  64 ......X. ........ ........ ........",
                   "  96 ....DDDM ........ ........ ........"},
                  Written::chip,
                  [](const PathOf& path) { return littleHeldWarning(path, "read 3", "319 of the 319") + stale(path); }},
        // One read and one of nothing, which the user took for two reads that
        // agree: nothing outvotes the pages that fail in read 1.
        MergeCase{"AReadAndOneOfNothing",
                  {intact, readNothing},
                  1,
                  unresolved("3 pages in 2 blocks are",
                             "Block 70:\n" + listed(0, 1, failsAndBlank) + "Block 103:\n" +
                                 listed(4, 4, failsAndBlank)),
                  {"   0 .D...... ..DDDD.. ....D... ........", "  64 ......!. ........ ........ ........",
                   "  96 ....DDD! ........ ........ ........"},
                  Written::nothing,
                  [](const PathOf& path) {
                      return littleHeldWarning(path, "read 2", "319 of the 319") +
                             unresolvedError("3 pages in 2 blocks")(path);
                  }},
        // A blank Halvorn chip given for a read of the console: the marks of
        // its bad blocks leave pages unresolved, and the warning comes first.
        MergeCase{"AReadAndABlankChipWithBadBlocks",
                  {intact, blankChip({15, 500, 900})},
                  1,
                  unresolved("9 pages in 5 blocks are",
                             "Block 15:\n" + listed(0, 1, blankAndFails) + "Block 70:\n" + listed(0, 1, failsAndBlank) +
                                 "Block 103:\n" + listed(4, 4, failsAndBlank) + "Block 500:\n" +
                                 listed(0, 1, blankAndFails) + "Block 900:\n" + listed(0, 1, blankAndFails)),
                  {"   0 .D...... ..DDDD.! ....D... ........", "  64 ......!. ........ ........ ........",
                   "  96 ....DDD! ........ ........ ........", " 480 ........ ........ ....!... ........",
                   " 896 ....!... ........ ........ ........"},
                  Written::nothing,
                  [](const PathOf& path) {
                      return littleHeldWarning(path, "read 2", "319 of the 319") +
                             unresolvedError("9 pages in 5 blocks")(path);
                  }}),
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
                  cliFailure("output file", path("b.bin"),
                             "is read 2 '" + path("b.bin") + "': merge never writes over one of its reads", otherName));
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("link.bin")}, 2,
                  cliFailure("output file", path("link.bin"),
                             "is read 1 '" + path("a.bin") + "': merge never writes over one of its reads",
                             otherName));
    const std::string onceEach = "Give each read once: a file given twice would count twice in a majority.";
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("a.bin"), path("out.bin")}, 2,
                  cliFailure("read 3", path("a.bin"), "is the same file as read 1 '" + path("a.bin") + "'", onceEach));
    expectRefused({"merge", path("a.bin"), path("link.bin"), path("out.bin")}, 2,
                  cliFailure("read 2", path("link.bin"), "is the same file as read 1 '" + path("a.bin") + "'",
                             onceEach));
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

// Where every read holds a place damaged, merging cannot mend it: the
// merge names the place and writes nothing, though the reads agree
// elsewhere or differ in pages the merge decides.
TEST_F(MergeCommand, APlaceEveryReadHoldsDamagedWritesNothing)
{
    const auto damagedRead = [](bool misread) {
        XNandFlashUPtr read = Scenarios::console().build();
        droppedPage(10, 7, 0xFF)(*read);
        if (misread)
            misreadBit(11, 3, 5)(*read);
        return read;
    };
    damagedRead(false)->save(path("a.bin"));
    damagedRead(true)->save(path("b.bin"));
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("out.bin")}, 7,
                  "velarin-cli: error: every read holds the same damage, and so would the merged dump: page 7 of "
                  "block 10, in file \"kernel\", reads erased: the reader dropped it\nhint: Nothing was written: "
                  "every read holds these places damaged. Read the chip again and merge the new read with the "
                  "others.\n");
}

// A loss every read holds alike is the console's own: merging cannot mend
// it, and the refusal says what makes an image all the same.
TEST_F(MergeCommand, TheConsolesOwnLossPointsToGenerate)
{
    Scenarios::console().badBlock(10).save(path("a.bin"));
    Scenarios::console().badBlock(10).save(path("b.bin"));
    expectRefused({"merge", path("a.bin"), path("b.bin"), path("out.bin")}, 7,
                  "velarin-cli: error: block 10, in file \"kernel\", is bad and no reserve block stands in for it: "
                  "its data is lost, alike in every read: the console's own flash lost this data\nhint: Nothing was "
                  "written. Another read cannot help: velarin-cli generate --accept-lost-data with these reads makes "
                  "an image that carries the loss.\n");
}

// A file the merged dump replaces is kept beside it when it holds other
// bytes, under the first free name; the same dump again keeps nothing.
TEST_F(MergeCommand, AReplacedFileIsKeptUnlessItHoldsTheSameBytes)
{
    chip()->save(path("a.bin"));
    XNandFlashUPtr damaged = chip();
    ReadFaults::misreadBit(11, 3, 100)(*damaged);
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
    EXPECT_EQ(outcome.failure->reason,
              "is read 1 '" + directory.file("a.bin") + "': merge never writes over one of its reads");
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

struct WindowHintCase {
    const char* name;
    std::vector<Fault> reads;
    // Whether the hint is the failure's, else the first warning's.
    bool refused;
    std::string role;
    std::string hint;
};

void PrintTo(const WindowHintCase& c, std::ostream* out) { *out << c.name; }

class WindowHint : public testing::TestWithParam<WindowHintCase> {};

// Generate merges a row's reads in the window, where no command line names
// a read to leave out: a hint about one read names it by its file's name,
// as the row's "Remove read" menu lists it; reads of two chips, where no
// one read is the odd one, are given to the row again.
TEST_P(WindowHint, NamesTheReadToTakeOffTheRow)
{
    const WindowHintCase& c = GetParam();
    const TempDirectory directory;
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        XNandFlashUPtr read = chip();
        c.reads[i](*read);
        reads.push_back(directory.file("read" + std::to_string(i + 1) + ".bin"));
        read->save(reads.back());
    }
    const MergeRun::Outcome outcome = MergeRun::run(reads, directory.file("out.bin"));
    ASSERT_EQ(outcome.failure.has_value(), c.refused);
    ASSERT_FALSE(!c.refused && outcome.warnings.empty());
    const Notice& told = c.refused ? *outcome.failure : outcome.warnings[0];
    EXPECT_EQ(told.role, c.role);
    EXPECT_EQ(told.hintFor(FrontEnd::window), c.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowHint,
    testing::Values(
        WindowHintCase{"AReadOfNothing", {intact, intact, readNothing}, false, "read 3",
                       "Next time, take this read off the dump's row (right-click the row's field, choose \"Remove "
                       "read\", then \"read3.bin\"), and read the chip again."},
        WindowHintCase{"AStuckBit", {intact, stuckBit, intact}, false, "read 2",
                       "Next time, take this read off the dump's row (right-click the row's field, choose \"Remove "
                       "read\", then \"read2.bin\"); if the others do not merge without it, read the chip again."},
        WindowHintCase{"AReadOfAnotherChip", {intact, anotherChip, intact}, true, "read 2",
                       "Take this read off the dump's row (right-click the row's field, choose \"Remove read\", then "
                       "\"read2.bin\"): give the row only reads of one chip."},
        WindowHintCase{"ReadsOfDifferentChips", {intact, anotherChip}, true, "",
                       "Check which console or Halvorn chip each file was read from. Right-click the dump's field, "
                       "choose \"Clear reads\", and give the row only reads of one chip."}),
    [](const testing::TestParamInfo<WindowHintCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
