// What info reads of a dump without mounting it: the report of a console's
// dump, and the damaged pages it returns for a damaged read, which the map
// marks; of a dump without a root, no page is checked, but a root whose
// page 0 the read dropped is told.
#include "DumpInfo.h"

#include "support/CliMessages.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Velarin {
namespace {

using namespace Testing;
using namespace ReadFaults;

// The blocks that the report's map shows as `mark`, one that erased blocks do not show.
std::set<XFlashLayout::Block> mapped(const std::string& report, char mark)
{
    std::set<XFlashLayout::Block> blocks;
    for (const std::string& row : markedRows(splitAtMap(report).map, '-')) {
        XFlashLayout::Block block = std::stoul(row.substr(0, 4));
        for (std::size_t at = 5; at < row.size(); ++at) {
            if (row[at] == ' ')
                continue;
            if (row[at] == mark)
                blocks.insert(block);
            ++block;
        }
    }
    return blocks;
}

struct Told {
    std::vector<std::string> edcFailures;
    std::vector<std::string> read;
    std::set<XFlashLayout::Block> blocks;
};

Told told(const DumpInfo::Damage& damage)
{
    Told text;
    for (const FileData::Page& page : damage.edcFailures)
        text.edcFailures.push_back(FileData::describe(page));
    for (const ReadCheck::Damage& place : damage.read)
        text.read.push_back(ReadCheck::describe(place));
    text.blocks = damage.blocks();
    return text;
}

// A file's chain that holds exactly its size is whole; a byte more and the
// file line marks it, and the read check returns it as damage, which the
// map shows. Deleted records and the older copy of the root are not told.
TEST(DumpInfo, ReportsTheFileSystemOfAConsolesDump)
{
    const XNandFlashUPtr image = ImageBuilder()
                                     .root(2, 5)
                                     .rootCopy(6, 4)
                                     .file("exact", {10, 11}, 0x8000, 0xCAFE)
                                     .deletedRecord()
                                     .file("onemore", {20, 21}, 0x8001)
                                     .file("empty", {30}, 0)
                                     .remap(40, 1000)
                                     .remap(41, 1001)
                                     .file("moved", {40, 41, 42}, 0xC000)
                                     .badBlock(70)
                                     .usedFreeBlocks(100, 101)
                                     .build();
    std::string report = "Dump: a.bin\n";
    const DumpInfo::Damage damage = DumpInfo::describe(*image, report);
    const AroundMap printed = splitAtMap(report);
    EXPECT_EQ(printed.before,
              "Dump: a.bin\n"
              "Bad blocks (3): 40, 41, 70\n"
              "Remapped blocks (2): 40 -> 1000, 41 -> 1001\n"
              "Root block: 2 (sequence 5)\n"
              "Files (4):\n"
              "  exact                   start   10  size      32768  timestamp 0x0000CAFE  blocks 2\n"
              "  onemore                 start   20  size      32769  timestamp 0x12345678  blocks 2"
              "  short: its chain holds 32768 bytes\n"
              "  empty                   start   30  size          0  timestamp 0x12345678  blocks 1\n"
              "  moved                   start   40  size      49152  timestamp 0x12345678  blocks 3\n"
              "Replacement blocks available: 4\n"); // 100, 101 and the reserve blocks, free in the table
    // Block 6 holds the older root, free in the table.
    EXPECT_EQ(markedRows(printed.map, '-'), (std::vector<std::string>{
                                                "   0 --R---.- --ff---- ----f!-- ------f-",
                                                "  32 -------- HHf----- -------- --------",
                                                "  64 ------X- -------- -------- --------",
                                                "  96 ----..-- -------- -------- --------",
                                                " 992 -------- rr------ -------- --------",
                                            }));
    EXPECT_EQ(printed.after, "");
    const Told found = told(damage);
    EXPECT_EQ(found.edcFailures, (std::vector<std::string>{}));
    EXPECT_EQ(found.read, (std::vector<std::string>{
                              "the chain of file \"onemore\" ends at block 21, holding 32,768 bytes of its 32,769"}));
    EXPECT_EQ(found.blocks, (std::set<XFlashLayout::Block>{21}));
}

// Pages outside the bad blocks are checked, each told with the file whose
// data its block holds, a reserve block's being the home block's file; the
// read check's places come beside them, and the map marks every block that
// holds either.
TEST(DumpInfo, ReturnsTheDamageOfADamagedRead)
{
    const struct {
        const char* name;
        Fault fault;
        Told damage;
    } cases[] = {
        {"sound", intact, {}},
        {"pages that fail their EDC check",
         // In reverse order, to be returned in the chip's.
         both(both(misreadBit(1000, 5, 9), misreadBit(100, 4, 9)), both(misreadBit(12, 2, 9), misreadBit(2, 31, 300))),
         {{"page 31 of block 2", "page 2 of block 12 (file \"kernel\")", "page 4 of block 100",
           "page 5 of block 1000 (file \"moved\")"},
          {},
          {2, 12, 100, 1000}}},
        // The console's bad blocks may hold anything.
        {"misread bad blocks", both(misreadBit(7, 4, 9), misreadBit(40, 3, 9)), {}},
        {"a page dropped beside one that fails its EDC check",
         both(droppedPage(11, 0, 0xFF), misreadBit(11, 5, 9)),
         {{"page 5 of block 11 (file \"kernel\")"},
          {"page 0 of block 11, in file \"kernel\", reads erased: the reader dropped it"},
          {11}}},
        {"a block read at another address",
         blockReadAt(20, 100),
         {{},
          {"page 0 of block 20, in file \"config\", names block 100: the reader read another block at its address"},
          {20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XNandFlashUPtr image = ImageBuilder()
                                   .root(2, 5)
                                   .file("kernel", {10, 11, 12}, 0xC000)
                                   .file("config", {20}, 0x200)
                                   .remap(40, 1000)
                                   .file("moved", {40})
                                   .badBlock(7)
                                   .usedFreeBlocks(100, 101)
                                   .build();
        c.fault(*image);
        std::string report;
        const Told found = told(DumpInfo::describe(*image, report));
        EXPECT_EQ(found.edcFailures, c.damage.edcFailures);
        EXPECT_EQ(found.read, c.damage.read);
        EXPECT_EQ(found.blocks, c.damage.blocks);
        EXPECT_EQ(mapped(report, '!'), c.damage.blocks);
    }
}

// A chip's pages left over from earlier use carry no EDC; but a console's
// dump whose only root lost its page 0 holds no root either, and the page
// is told.
TEST(DumpInfo, ChecksNoPageOfADumpWithoutARootButTellsADroppedRootPage)
{
    XNandFlashUPtr image = Scenarios::console().badBlock(70).build();
    both(droppedPage(1, 0, 0xFF), misreadBit(11, 3, 9))(*image);
    std::string report;
    const Told found = told(DumpInfo::describe(*image, report));
    EXPECT_EQ(splitAtMap(report).before,
              "Bad blocks (1): 70\nNo file system: no block holds a root (a blank or Halvorn dump has none).\n");
    EXPECT_EQ(found.edcFailures, (std::vector<std::string>{}));
    EXPECT_EQ(found.read, (std::vector<std::string>{"page 0 of block 1 reads erased, but its later pages hold a newer "
                                                    "file-system root (sequence 7): the reader dropped it"}));
    EXPECT_EQ(found.blocks, (std::set<XFlashLayout::Block>{1}));
    EXPECT_EQ(mapped(report, '!'), found.blocks);
}

} // namespace
} // namespace Velarin
