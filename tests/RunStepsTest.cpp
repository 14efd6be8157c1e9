// The steps the runs share: loading the dumps a run names.
#include "RunSteps.h"

#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace Velarin {
namespace {

using namespace Testing;

struct LoadCase {
    std::vector<std::string> names;
    // The places in the list of the pair refused, when one is.
    std::optional<std::pair<std::size_t, std::size_t>> refused;
    // The place of the file that fails to load, when one does.
    std::optional<std::size_t> failed;
    std::size_t warnings;
};

// A file named twice is refused before any file is read, for the first pair
// by the later file; the others load in the order given, and a failure
// stops the loading with the warnings of the files loaded before it.
TEST(LoadDistinctDumps, RefusesAFileNamedTwiceBeforeReadingAnyThenLoadsInOrder)
{
    const TempDirectory directory;
    Scenarios::console().save(directory.file("a.bin"));
    ImageBuilder::saveBlankDump(directory.file("b.bin"), {11});
    std::vector<std::uint8_t> longer = readFile(directory.file("b.bin"));
    longer.resize(longer.size() + 1000, 0xFF);
    writeFile(directory.file("long.bin"), longer);
    makeLink(directory.file("a.bin"), directory.file("link.bin"));

    const LoadCase cases[] = {
        {{"missing.bin", "b.bin", "missing.bin"}, std::pair{0, 2}, std::nullopt, 0},
        {{"a.bin", "b.bin", "link.bin"}, std::pair{0, 2}, std::nullopt, 0},
        {{"a.bin", "b.bin", "b.bin", "a.bin"}, std::pair{1, 2}, std::nullopt, 0},
        {{"long.bin", "missing.bin", "a.bin"}, std::nullopt, 1, 1},
    };
    for (const LoadCase& c : cases) {
        std::vector<RunFile> files;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            files.push_back({Role::read(i), directory.file(c.names[i])});
        std::optional<std::pair<std::size_t, std::size_t>> refused;
        RunOutcome outcome;
        const std::vector<XNandFlashUPtr> dumps =
            loadDistinctDumps(files, outcome, [&](std::size_t earlier, std::size_t later) {
                refused = std::pair{earlier, later};
                return misuse({}, "named twice", "");
            });
        const std::string name = c.names[0] + ", " + c.names[1];
        EXPECT_EQ(refused, c.refused) << name;
        EXPECT_EQ(outcome.failure.has_value(), c.refused || c.failed) << name;
        if (c.failed && outcome.failure) {
            EXPECT_EQ(outcome.failure->kind, FailureKind::io) << name;
            EXPECT_EQ(outcome.failure->role, files[*c.failed].role) << name;
        }
        EXPECT_EQ(outcome.warnings.size(), c.warnings) << name;
        EXPECT_EQ(dumps.size(), outcome.failure ? 0 : files.size()) << name;
    }

    RunOutcome outcome;
    const std::vector<XNandFlashUPtr> dumps =
        loadDistinctDumps({{Role::dumpA, directory.file("a.bin")}, {Role::dumpB, directory.file("long.bin")}},
                          outcome, [](std::size_t, std::size_t) { return misuse({}, "named twice", ""); });
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(imageBytes(*dumps[0]), Scenarios::console().bytes());
    EXPECT_EQ(imageBytes(*dumps[1]), imageBytes(*ImageBuilder::blankDump({11})));
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0].role, Role::dumpB);
}

} // namespace
} // namespace Velarin
