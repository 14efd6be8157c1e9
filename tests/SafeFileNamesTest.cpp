// The names the files of a dump are written under in a folder: each name
// on flash escaped just enough to be safe on any system, and undone to that
// name again; no two alike where case does not count. ExtractRunTest writes
// files under them through velarin-cli extract.
#include "SafeFileNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace Velarin {
namespace {

// The name on flash that a safe name stands for: a copy's "~N" dropped, and each "%XX" undone.
std::string undone(const std::string& safe)
{
    const std::string name = safe.substr(0, safe.find('~'));
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '%') {
            bytes += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += name[i];
        }
    return bytes;
}

struct NameCase {
    std::string onFlash;
    std::string safe;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.safe << '"'; }

class SafeName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeName, IsItsExactEscapedFormAndUndoesToTheName)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(SafeFileNames::of({c.onFlash}), std::vector<std::string>{c.safe});
    EXPECT_EQ(undone(c.safe), c.onFlash);
}

INSTANTIATE_TEST_SUITE_P(
    SafeFileNames, SafeName,
    testing::Values(
        // Letters, digits and ". _-" stay as they are.
        NameCase{"Name_1.2-x y", "Name_1.2-x y"}, NameCase{".hidden", ".hidden"},
        // What a folder on some system refuses in a name.
        NameCase{"a/b", "a%2Fb"}, NameCase{"a\\b", "a%5Cb"}, NameCase{"c:d", "c%3Ad"}, NameCase{"*.*", "%2A.%2A"},
        NameCase{"why?", "why%3F"}, NameCase{"\"q\"", "%22q%22"}, NameCase{"<in>", "%3Cin%3E"},
        NameCase{"a|b", "a%7Cb"}, NameCase{"\x01start", "%01start"}, NameCase{"line\n", "line%0A"},
        NameCase{"del\x7F", "del%7F"}, NameCase{"caf\xE9", "caf%E9"},
        // Windows drops a trailing dot or space.
        NameCase{"end.", "end%2E"}, NameCase{"end ", "end%20"}, NameCase{"end. ", "end.%20"},
        NameCase{"...", "..%2E"}, NameCase{".", "%2E"}, NameCase{"..", "%2E%2E"},
        // Devices, with any extension and with spaces before it.
        NameCase{"CON", "%43ON"}, NameCase{"con", "%63on"}, NameCase{"NUL", "%4EUL"}, NameCase{"nul.txt", "%6Eul.txt"},
        NameCase{"Aux.tar.gz", "%41ux.tar.gz"}, NameCase{"PRN", "%50RN"}, NameCase{"COM1", "%43OM1"},
        NameCase{"com9.log", "%63om9.log"}, NameCase{"LPT1", "%4CPT1"}, NameCase{"lpt1.bin", "%6Cpt1.bin"},
        NameCase{"nul .txt", "%6Eul .txt"}, NameCase{"con ", "%63on%20"}, NameCase{"Con.", "%43on%2E"},
        // Names that only begin like a device.
        NameCase{"COM10", "COM10"}, NameCase{"CON1", "CON1"}, NameCase{"console", "console"},
        NameCase{"LPT", "LPT"}, NameCase{"xnul", "xnul"},
        // '%' and '~' never stand for themselves.
        NameCase{"100%", "100%25"}, NameCase{"%41", "%2541"}, NameCase{"a~b", "a%7Eb"}),
    // The safe name with each byte but a letter or digit as '_'.
    [](const testing::TestParamInfo<NameCase>& info) {
        std::string name = info.param.safe;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
        return name;
    });

TEST(SafeFileNames, GivesNoTwoSafeNamesAlikeWhereCaseDoesNotCount)
{
    const struct {
        std::vector<std::string> onFlash;
        std::vector<std::string> safe;
    } directories[] = {
        // The later name has its uppercase letters escaped, or all its
        // letters where it has none.
        {{"config", "Config"}, {"config", "%43onfig"}},
        {{"Config", "config"}, {"Config", "%63%6F%6E%66%69%67"}},
        {{"config", "Config", "CONFIG"}, {"config", "%43onfig", "%43%4F%4E%46%49%47"}},
        {{"a.TXT", "A.txt"}, {"a.TXT", "%41.txt"}},
        {{"Con", "con"}, {"%43on", "%63on"}},
        {{"twice", "twice", "Twice", "twice"}, {"twice", "twice~2", "%54wice", "twice~3"}},
        // A copy that meets a name alike but for case.
        {{"x", "X", "x", "X"}, {"x", "%58", "x~2", "X~2~2"}},
    };
    for (const auto& directory : directories) {
        const std::vector<std::string> safe = SafeFileNames::of(directory.onFlash);
        EXPECT_EQ(safe, directory.safe);
        std::set<std::string> folded;
        for (std::size_t i = 0; i < safe.size(); ++i) {
            EXPECT_EQ(undone(safe[i]), directory.onFlash[i]) << safe[i];
            EXPECT_TRUE(folded.insert(SafeFileNames::caseFolded(safe[i])).second) << safe[i];
        }
    }
}

} // namespace
} // namespace Velarin
