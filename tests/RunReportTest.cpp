// The pieces of a report that other programs read: digest lines as
// sha256sum prints them, and the date.
#include "RunReport.h"

#include <gtest/gtest.h>

#include <string>

namespace Velarin {
namespace {

TEST(RunReport, DigestLinesAreWhatSha256sumPrints)
{
    const Sha256::Digest empty = Sha256::of(nullptr, 0);
    const std::string hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // sha256sum escapes a backslash and a line break in a name, and then
    // leads the line with a backslash, so that sha256sum -c reads it back.
    EXPECT_EQ(RunReport::sha256sumLine(empty, "dumps/xbox 1.bin"), hex + "  dumps/xbox 1.bin\n");
    EXPECT_EQ(RunReport::sha256sumLine(empty, "C:\\dumps\\xbox.bin"), "\\" + hex + "  C:\\\\dumps\\\\xbox.bin\n");
    EXPECT_EQ(RunReport::sha256sumLine(empty, "a\nb.bin"), "\\" + hex + "  a\\nb.bin\n");
}

// The times as Python's datetime gives them in UTC.
TEST(RunReport, TimesAreTheCalendarsInUtc)
{
    EXPECT_EQ(RunReport::utcTime(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(RunReport::utcTime(-1), "1969-12-31 23:59:59 UTC");
    EXPECT_EQ(RunReport::utcTime(951782400), "2000-02-29 00:00:00 UTC");
    EXPECT_EQ(RunReport::utcTime(1798934399), "2027-01-02 23:59:59 UTC");
    EXPECT_EQ(RunReport::utcTime(4107542399), "2100-02-28 23:59:59 UTC");
    const std::string now = RunReport::now();
    EXPECT_EQ(now.size(), std::string("2027-01-02 23:59:59 UTC").size()) << now;
    EXPECT_GE(now, "2027-01-01") << now;
}

} // namespace
} // namespace Velarin
