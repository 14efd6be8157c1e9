// The failure that an error of the program's tree means for a run: its
// kind, the message box that tells it, and the file it concerns.
#include "RunOutcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Velarin {
namespace {

struct ErrorCase {
    const char* name;
    std::function<void()> raise;
    FailureKind kind;
    Headline headline;
    std::string path;
};

TEST(CurrentFailure, TellsEachErrorByItsKindMostDerivedFirst)
{
    const RunFile dump{Role::xbox, "xbox.bin"};
    const ErrorCase cases[] = {
        // An I/O error names the file it failed on, not the run's.
        {"I/O", [] { throw IOError("src", 1, "xbox.bin.part", "cannot write", Hint("free some room")); },
         FailureKind::io, Headline::ioError, "xbox.bin.part"},
        {"lost block", [] { throw LostBlockError("src", 2, 60, "block 60 is lost"); }, FailureKind::lostBlock,
         Headline::inconsistency, "xbox.bin"},
        {"out of blocks", [] { throw OutOfBlocksError("src", 3, "no free block"); }, FailureKind::outOfBlocks,
         Headline::outOfBlocks, "xbox.bin"},
        {"other", [] { throw InvalidArgumentException("src", 4, "block 2000 is out of range"); },
         FailureKind::other, Headline::unhandled, "xbox.bin"},
    };
    for (const ErrorCase& c : cases) {
        std::optional<Failure> failure;
        EXPECT_FALSE(attempt(failure, dump, c.raise)) << c.name;
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind, c.kind) << c.name;
        EXPECT_EQ(failure->headline, c.headline) << c.name;
        EXPECT_EQ(failure->role, Role::xbox) << c.name;
        EXPECT_EQ(failure->path, c.path) << c.name;
        EXPECT_STREQ(failure->sourceFile, "src") << c.name;
    }
}

TEST(CurrentFailure, KeepsTheReasonAndBothFrontEndsHints)
{
    std::optional<Failure> failure;
    attempt(failure, {Role::device, "h.bin"},
            [] { throw Exception("src", 7, "block 1 is bad", Hint("run velarin-cli", "use the window")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, "block 1 is bad");
    EXPECT_EQ(failure->hintFor(FrontEnd::commandLine), "run velarin-cli");
    EXPECT_EQ(failure->hintFor(FrontEnd::window), "use the window");
    EXPECT_EQ(failure->line, 7);
}

} // namespace
} // namespace Velarin
