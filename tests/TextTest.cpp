// The formatters of the texts the user reads: digit grouping at each power
// of a thousand and under any global locale, fixed-width hexadecimal, names
// from a dump made safe to print, and lists cut short.
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace Velarin {
namespace {

TEST(Text, GroupsDigitsInThousands)
{
    // The pairs 999 and 1,000, and 999,999 and 1,000,000, sit on either side of a new separator.
    // The largest 64-bit value takes six.
    const struct {
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {17301504, "17,301,504"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::grouped(c.value), c.text) << c.value;
}

// A global locale whose numbers group otherwise, as a front end may set one.
struct DottedThousands : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    // Each char of the grouping string is a size, not a digit, and the last size repeats: groups
    // of two would turn 17301504 into 17.30.15.04.
    std::string do_grouping() const override { return "\2"; }
};

// Sets the global locale for one scope. The destructor puts the former one back even when a test
// leaves early, so later tests in the process don't inherit the dotted grouping.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale) : previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(previous); }

private:
    // Filled by std::locale::global, which returns the locale it replaces.
    std::locale previous;
};

TEST(Text, IgnoresTheGlobalLocale)
{
    // The object needs a name, since a temporary would restore the old locale before the checks
    // run. The new locale owns the facet and deletes it.
    const GlobalLocale dotted(std::locale(std::locale::classic(), new DottedThousands));
    EXPECT_EQ(Text::grouped(17301504), "17,301,504");
    EXPECT_EQ(Text::counted(1234, "block", "blocks"), "1,234 blocks");
    EXPECT_EQ(Text::hex(0x1234ABCD, 8), "0x1234ABCD");
}

TEST(Text, CountsInTheSingularForOneAlone)
{
    // 1,001 ends in 1 but still takes the plural, as does 0.
    const struct {
        std::uint64_t count;
        const char* text;
    } cases[] = {
        {0, "0 blocks"},
        {1, "1 block"},
        {2, "2 blocks"},
        {1001, "1,001 blocks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::counted(c.count, "block", "blocks"), c.text) << c.count;
}

TEST(Text, WritesHexadecimalInCapitalsToItsWidth)
{
    // The width counts the digits after "0x": 0xAB at width 8 gains six zeros.
    const struct {
        std::uint64_t value;
        int digits;
        const char* text;
    } cases[] = {
        {0, 4, "0x0000"},
        {0x1FFB, 4, "0x1FFB"},
        {0xAB, 8, "0x000000AB"},
        {0x10, 2, "0x10"},
        {0xABCDEF, 6, "0xABCDEF"},
        {UINT64_MAX, 16, "0xFFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::hex(c.value, c.digits), c.text) << c.value << " in " << c.digits;
}

TEST(Text, NamesAPageByItsBlock)
{
    // Block numbers stay ungrouped: 1023, not 1,023.
    EXPECT_EQ(Text::block(1023), "block 1023");
    EXPECT_EQ(Text::page(12, 3), "page 3 of block 12");
}

TEST(Text, PrintableLeavesPlainTextAsItIs)
{
    std::string plain;
    // Runs over 0x20 to 0x7E. Backslash and quote are left out because printable escapes them too.
    for (char c = 0x20; c < 0x7F; ++c)
        if (c != '\\' && c != '"')
            plain += c;
    EXPECT_EQ(Text::printable(plain), plain);
    EXPECT_EQ(Text::printable(""), "");
}

TEST(Text, PrintableEscapesEveryByteThatCouldSteerATerminalOrEndAQuote)
{
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {std::string(1, '\0'), "\\x00"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"\t\n\r\x1f", "\\x09\\x0A\\x0D\\x1F"},
        {"\x7f", "\\x7F"},
        {"\x80\xA0\xFF", "\\x80\\xA0\\xFF"},
        {"a\\b", "a\\x5Cb"},
        {"say \"hi\"", "say \\x22hi\\x22"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::printable(c.bytes), c.text);
}

// A single signature to pass as the formatter, where the bare name std::to_string would be
// ambiguous among its overloads.
std::string number(int n)
{
    return std::to_string(n);
}

// The numbers 1 to count, so upTo(3) is 1, 2, 3. The count must not be negative, as the cast would
// make it a huge size.
std::vector<int> upTo(int count)
{
    std::vector<int> items(static_cast<std::size_t>(count));
    std::iota(items.begin(), items.end(), 1);
    return items;
}

TEST(Text, SomeOfNamesTheFirstItemsAndCountsTheRest)
{
    // With 3 named, three items leave no tail, and a fourth brings "and 1 more". Of 1003 items
    // 1000 remain, and that count is grouped as well.
    const struct {
        std::vector<int> items;
        std::size_t named;
        const char* separator;
        const char* text;
    } cases[] = {
        {{}, 3, ", ", ""},
        {{7}, 3, ", ", "7"},
        {upTo(3), 3, ", ", "1, 2, 3"},
        {upTo(4), 3, ", ", "1, 2, 3 and 1 more"},
        {upTo(4), 2, "; ", "1; 2 and 2 more"},
        {upTo(1003), 3, ", ", "1, 2, 3 and 1,000 more"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::someOf(c.items, c.named, number, c.separator), c.text)
            << c.items.size() << " items, " << c.named << " named";
}

TEST(Text, JoinedNamesEveryItemTheLastTwoJoinedByAnd)
{
    const struct {
        std::vector<int> items;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{7}, "7"},
        {upTo(2), "1 and 2"},
        {upTo(4), "1, 2, 3 and 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::joined(c.items, number), c.text) << c.items.size() << " items";
}

TEST(Text, TitledListCountsItsItemsOrSaysNone)
{
    // The title counts the whole list, not just the items named: 7 items with 2 named leave 5
    // more. Both a set and a vector are accepted.
    EXPECT_EQ(Text::titledList("Bad blocks", std::set<int>{}, 5, number), "Bad blocks: none\n");
    EXPECT_EQ(Text::titledList("Bad blocks", std::set<int>{70}, 5, number), "Bad blocks (1): 70\n");
    EXPECT_EQ(Text::titledList("Bad blocks", upTo(7), 2, number), "Bad blocks (7): 1, 2 and 5 more\n");
}

} // namespace
} // namespace Velarin
