// The compare run through velarin-cli compare, on two reads of a chip made
// from one composed dump: what it says of identical reads, and where reads
// differ and which to trust.
#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Process.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using namespace Testing;

using Scenarios::console;

// Read A is the untouched console dump and read B the same dump after the test's change, so where
// just one read passes its EDC check, that read is A.
class Compare : public testing::Test {
protected:
    // Builds the console twice, so equal reads also need the builder to give the same bytes each
    // time. `change` is called without a test for empty: a test that wants equal reads passes a
    // lambda that does nothing.
    ProcessResult compare(const std::function<void(XNandFlash&)>& change)
    {
        console().save(directory.file("a.bin"));
        XNandFlashUPtr second = console().build();
        // Nothing is resealed here: a changed byte fails its page's EDC check in B unless `change`
        // reseals the page itself.
        change(*second);
        second->save(directory.file("b.bin"));
        return runProgram(VELARIN_CLI, {"compare", directory.file("a.bin"), directory.file("b.bin")});
    }

    std::string header() const
    {
        return "A: " + directory.file("a.bin") + "\nB: " + directory.file("b.bin") + "\n";
    }

    TempDirectory directory;
};

TEST_F(Compare, IdenticalReads)
{
    const ProcessResult result = compare([](XNandFlash&) {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, header() + "The dumps are identical. If they are two separate reads of the chip, the read "
                                     "is good and either can be used; two copies of one read prove nothing.\n");
}

TEST_F(Compare, SaysWhereReadsDifferAndWhichToTrust)
{
    const ProcessResult data = compare([](XNandFlash& image) { image.getPage(12, 3)[100] ^= 0x20; });
    EXPECT_EQ(data.status, 1);
    const AroundMap printedData = splitAtMap(data.out);
    EXPECT_EQ(printedData.before, header() + "Block 12:\n  page 3: data differs; only A passes its EDC check\n"
                                             "1 page differs in 1 block (only A passes its EDC check in 1, only B "
                                             "in 0).\n"
                                             "Use A: it passes its EDC check on every page where the reads differ; a "
                                             "third read that matches A makes sure.\n");
    // A row shows 32 blocks in groups of eight, so block 12 is the fifth sign of the second group.
    EXPECT_EQ(markedRows(printedData.map, '.'), std::vector<std::string>{"   0 ........ ....A... ........ ........"});
    EXPECT_EQ(printedData.after, "");

    // Both files are built anew, so the change to block 12 is gone.
    const ProcessResult spare = compare([](XNandFlash& image) {
        // The spare follows the 512 data bytes; this is its byte 8.
        image.getPage(20, 5)[512 + 8] ^= 0x01;
        // A whole block read differently, with valid EDCs in both reads.
        for (std::uint32_t page = 0; page < 32; ++page) {
            image.getPage(13, page)[0] ^= 0xFF;
            // Without this, B's pages would fail their check and the block would be marked A
            // instead of ?.
            ImageBuilder::reseal(image.getPage(13, page));
        }
    });
    EXPECT_EQ(spare.status, 1);
    const AroundMap printedSpare = splitAtMap(spare.out);
    // 32 pages and 1 page make 33. The 32 pass in both reads, so neither count includes them, and
    // they leave no read to prefer.
    EXPECT_EQ(printedSpare.before,
              header() + "Block 13:\n  pages 0-31: data and spare differ; both pass their EDC check\n"
                         "Block 20:\n  page 5: spare differs; only A passes its EDC check\n"
                         "33 pages differ in 2 blocks (only A passes its EDC check in 1, only B in 0).\n"
                         "Use neither as it is: read the chip again, or rebuild one dump from the reads with "
                         "velarin-cli merge.\n");
    EXPECT_EQ(markedRows(printedSpare.map, '.'), std::vector<std::string>{"   0 ........ .....?.. ....A... ........"});
}

} // namespace
} // namespace Velarin
