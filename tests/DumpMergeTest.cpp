// The merge as the core offers it: what it refuses from its caller, and
// that a refused run writes nothing.
#include "DumpMerge.h"
#include "MergeRun.h"

#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

namespace Velarin {
namespace {

using namespace Testing;

TEST(DumpMerge, RefusesOneReadAndAnOutputThatIsARead)
{
    XNandFlashUPtr read = Scenarios::console().build();
    EXPECT_THROW(DumpMerge::merge({read.get()}), InvalidArgumentException);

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
