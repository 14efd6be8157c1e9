// The info run through velarin-cli info: the report of a good dump with its
// block map, a damaged read described around its damaged pages, and of each
// dump it cannot describe in full, what it reads before it stops and why.
#include "PageSpare.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace Velarin {
namespace {

using namespace Testing;

using Scenarios::console;

class InfoCommand : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    TempDirectory directory;
};

TEST_F(InfoCommand, DescribesAGoodDumpAndMapsItsBlocks)
{
    ImageBuilder().root(3, 9).file("kernel", {10, 11}, 0x8000, 0x1234ABCD).file("bad\x1b\"name", {20}, 5, 0)
        .file("short", {30, 31}, 0x10000, 0x00000001).tableEntry(31, 30)
        .usedFreeBlocks(100, 102).remap(20, 1000).badBlock(70).tableEntry(200, 0x1FFB).usedFreeBlock(300)
        .tableEntry(300, 0x1FFF).save(path("xbox.bin"));
    const ProcessResult result = runProgram(VELARIN_CLI, {"info", path("xbox.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    const AroundMap printed = splitAtMap(result.out);
    EXPECT_EQ(printed.before, "Dump: " + path("xbox.bin") + "\n"
                              "Bad blocks (2): 20, 70\n"
                              "Remapped blocks (1): 20 -> 1000\n"
                              "Root block: 3 (sequence 9)\n"
                              "Files (3):\n"
                              "  kernel                  start   10  size      32768  timestamp 0x1234ABCD  blocks 2\n"
                              "  bad\\x1B\\x22name         start   20  size          5  timestamp 0x00000000  blocks 1\n"
                              // A chain that loops holds each of its blocks once.
                              "  short                   start   30  size      65536  timestamp 0x00000001  blocks 2"
                              "  short: its chain holds 32768 bytes\n"
                              "Replacement blocks available: 4\n"); // 100-102, and reserve 1000 (type 0)
    // Block 200 is reserved but erased; 300 is allocated to no file and holds data.
    EXPECT_EQ(markedRows(printed.map, '-'), (std::vector<std::string>{
                                                "   0 ---R---- --ff---- ----H--- ------f!",
                                                "  64 ------X- -------- -------- --------",
                                                "  96 ----...- -------- -------- --------",
                                                " 288 -------- ----+--- -------- --------",
                                                " 992 -------- r------- -------- --------",
                                            }));
    EXPECT_EQ(printed.map.substr(printed.map.find("Legend")),
              "Legend (a block that is several of these shows the first):\n"
              "  !  damaged read: a page fails its EDC check, or a mark of the console's is missing\n"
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

// A read of a console with damaged pages is described all the same: each
// damaged page is a warning that names its block, page and file, and the
// map marks its block. Pages of the console's bad blocks are not checked;
// a blank page is a dropout only as page 0 of a block of a file's data
// whose later pages hold data: erased in a good block, all 0x00 in a bad
// block that no reserve block stands in for.
struct DamagedReadCase {
    const char* name;
    std::function<void(XNandFlash&)> damage;
    std::vector<std::pair<std::string, std::string>> warnings; // reason and hint of each
    std::vector<std::string> mapRows;                          // the rows that show a damaged block
    const char* badBlocks = "Bad blocks (2): 7, 40";
};

void PrintTo(const DamagedReadCase& c, std::ostream* out) { *out << c.name; }

class DamagedRead : public InfoCommand, public testing::WithParamInterface<DamagedReadCase> {};

TEST_P(DamagedRead, IsDescribedWithWarningsAndMapped)
{
    const DamagedReadCase& c = GetParam();
    // "kernel" holds data in blocks 10-12 of its chain; "moved" in reserve
    // block 1000, which stands in for bad block 40.
    XNandFlashUPtr image = ImageBuilder()
                               .file("kernel", {10, 11, 12, 13}, 0xC000)
                               .file("config", {20}, 0x200)
                               .remap(40, 1000)
                               .file("moved", {40})
                               .badBlock(7)
                               .build();
    c.damage(*image);
    image->save(path("dump.bin"));
    const ProcessResult result = runProgram(VELARIN_CLI, {"info", path("dump.bin")});
    EXPECT_EQ(result.status, 0);
    std::string warnings;
    for (const auto& [reason, hint] : c.warnings)
        warnings += cliWarning("dump", path("dump.bin"), reason, hint);
    EXPECT_EQ(result.err, warnings);
    const AroundMap printed = splitAtMap(result.out);
    EXPECT_NE(printed.before.find(std::string(c.badBlocks) +
                                  "\nRemapped blocks (1): 40 -> 1000\nRoot block: 1 (sequence 7)\nFiles (3):\n"),
              std::string::npos)
        << printed.before;
    std::vector<std::string> damagedRows;
    for (const std::string& row : markedRows(printed.map, '-'))
        if (row.find('!') != std::string::npos)
            damagedRows.push_back(row);
    EXPECT_EQ(damagedRows, c.mapRows);
    EXPECT_NE(printed.map.find("  !  damaged read: a page fails its EDC check, or a mark of the console's is missing\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRead,
    testing::Values(
        DamagedReadCase{"Healthy", [](XNandFlash&) {}, {}, {}},
        DamagedReadCase{"StuckBits",
                        [](XNandFlash& image) {
                            image.getPage(11, 3)[200] ^= 0x10;
                            image.getPage(1000, 5)[9] ^= 0x01;
                            image.getPage(7, 4)[0] ^= 0x01; // in a bad block, whose pages may hold anything
                        },
                        {{"2 pages fail their EDC check: page 3 of block 11 (file \"kernel\"), page 5 of block 1000 "
                          "(file \"moved\")",
                          damagedReadHint}},
                        {"   0 -R-----X --f!ff-- ----f--- --------", " 992 -------- !------- -------- --------"}},
        // Every page that holds a file's bytes is written, and a good
        // block's page 0 before a written page; a page past a file's last
        // byte may stay erased.
        DamagedReadCase{"DroppedPages",
                        [](XNandFlash& image) {
                            ReadFaults::droppedPage(12, 0, 0xFF)(image);
                            ReadFaults::droppedPage(13, 0, 0xFF)(image); // past the size of "kernel"
                            ReadFaults::droppedPage(10, 5, 0xFF)(image);
                            ReadFaults::droppedPage(1000, 5, 0xFF)(image);
                            ReadFaults::droppedPage(20, 1, 0xFF)(image); // past the last byte of "config"
                        },
                        {{"the read is damaged in 4 places: page 5 of block 10, in file \"kernel\", reads erased: "
                          "the reader dropped it; page 0 of block 12, in file \"kernel\", reads erased: the reader "
                          "dropped it; page 0 of block 13 reads erased though a later page of its block is written: "
                          "the reader dropped it; page 5 of block 1000, in file \"moved\", reads erased: the reader "
                          "dropped it",
                          damagedPlacesHint}},
                        {"   0 -R-----X --!f!!-- ----f--- --------", " 992 -------- !------- -------- --------"}},
        // Page 0 dropped all 0x00 carries the bad-block marker 0x00: in a
        // block of a file, or one that a reserve block names, it was
        // dropped, since the console's mark leaves page 0's data 0xFF; a bad
        // block of a file as the console marks it is a block whose data no
        // reserve block holds.
        DamagedReadCase{"PageDroppedAllZeroInABadBlock",
                        [](XNandFlash& image) {
                            ReadFaults::droppedPage(11, 0, 0x00)(image);
                            ReadFaults::markedBad(10)(image);
                            image.writePage(12, 0, badBlockMarkPage(0).data());
                            image.writePage(12, 1, badBlockMarkPage(1).data());
                            ReadFaults::droppedPage(40, 0, 0x00)(image);
                        },
                        {{"the read is damaged in 4 places: block 10, in file \"kernel\", is bad and no reserve "
                          "block stands in for it: its data is lost; page 0 of block 11, in file \"kernel\", reads "
                          "all 0x00: the reader dropped it; block 12, in file \"kernel\", is bad and no reserve "
                          "block stands in for it: its data is lost; page 0 of block 40 reads all 0x00, which the "
                          "console's bad-block mark never does, and a reserve block names the block: the reader "
                          "dropped it",
                          damagedPlacesHint}},
                        {"   0 -R-----X --!!!f-- ----f--- --------", "  32 -------- !------- -------- --------"},
                        "Bad blocks (5): 7, 10, 11, 12, 40"},
        DamagedReadCase{"ManyDamagedPages",
                        [](XNandFlash& image) {
                            for (std::uint32_t page = 0; page < 32; ++page)
                                image.getPage(20, page)[0] ^= 0x01;
                            ReadFaults::droppedPage(10, 0, 0xFF)(image);
                            ReadFaults::droppedPage(11, 0, 0xFF)(image);
                        },
                        {{"32 pages fail their EDC check: page 0 of block 20 (file \"config\"), page 1 of block 20 "
                          "(file \"config\"), page 2 of block 20 (file \"config\"), page 3 of block 20 (file "
                          "\"config\"), page 4 of block 20 (file \"config\") and 27 more",
                          damagedReadHint},
                         {"the read is damaged in 2 places: page 0 of block 10, in file \"kernel\", reads erased: "
                          "the reader dropped it; page 0 of block 11, in file \"kernel\", reads erased: the reader "
                          "dropped it",
                          damagedPlacesHint}},
                        {"   0 -R-----X --!!ff-- ----!--- --------"}}),
    [](const testing::TestParamInfo<DamagedReadCase>& info) { return std::string(info.param.name); });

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

class Info : public InfoCommand, public testing::WithParamInterface<InfoCase> {};

TEST_P(Info, DescribesWhatTheFileHoldsOrWhyItCannot)
{
    const InfoCase& c = GetParam();
    c.write(path("dump.bin"));
    const ProcessResult result = runProgram(VELARIN_CLI, {"info", path("dump.bin")});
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

} // namespace
} // namespace Velarin
