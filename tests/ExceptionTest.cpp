/*
 * Checks that an exception keeps its file, line, reason, hint and own fields when copied, and
 * which kinds a handler for RuntimeError takes. The first test reads the values back from copies;
 * the second runs once per CatchCase, whose raise throws one kind. IOError, LostBlockError and
 * OutOfBlocksError must be caught as RuntimeError, the other three only as Exception.
 */
#include "Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

namespace Velarin {
namespace {

// Compared with getFile() by address, so a copy must carry this same pointer, not merely equal
// text.
const char* const someFile = ".\\src\\XFlashFileSystem";

TEST(Exception, CopiesKeepFileLineReasonHintAndOwnFields)
{
    const LostBlockError lost(someFile, 42, 1023, "block 1023 is allocated");
    const LostBlockError lostCopy(lost);
    EXPECT_EQ(lostCopy.getFile(), someFile);
    EXPECT_EQ(lostCopy.getLine(), 42);
    EXPECT_EQ(lostCopy.getBlock(), 1023);
    EXPECT_EQ(lostCopy.getReason(), "block 1023 is allocated");
    EXPECT_EQ(lostCopy.getHint(), "");

    std::string path = "/some/dump.bin";
    std::string reason = "cannot open: No such file or directory";
    const IOError io(".\\src\\NandFlash", 7, path, reason);
    // Cleared before the copy is made, so the texts read back below can only come from the
    // exception's own storage.
    path.clear();
    reason.clear();
    const IOError ioCopy(io);
    EXPECT_STREQ(ioCopy.getFile(), ".\\src\\NandFlash");
    EXPECT_EQ(ioCopy.getLine(), 7);
    EXPECT_EQ(ioCopy.getPath(), "/some/dump.bin");
    EXPECT_EQ(ioCopy.getReason(), "cannot open: No such file or directory");

    const Exception hinted(someFile, 9, "no root", "swapped?");
    const Exception& sliced = hinted;
    const Exception slicedCopy(sliced);
    EXPECT_EQ(slicedCopy.getFile(), someFile);
    EXPECT_EQ(slicedCopy.getLine(), 9);
    EXPECT_EQ(slicedCopy.getReason(), "no root");
    EXPECT_EQ(slicedCopy.getHint(), "swapped?");
    // A copy constructor that throws while an exception is being thrown or caught can end the
    // program through std::terminate. A plain std::string member would fail this at compile time,
    // since its copy may allocate.
    static_assert(std::is_nothrow_copy_constructible_v<IOError>);
    static_assert(std::is_nothrow_copy_constructible_v<LostBlockError>);
}

struct CatchCase {
    const char* name;
    std::function<void()> raise;
    bool isRuntimeError;
};

void PrintTo(const CatchCase& c, std::ostream* out) { *out << c.name; }

class CatchingByBase : public testing::TestWithParam<CatchCase> {};

TEST_P(CatchingByBase, ExceptionCatchesAllAndRuntimeErrorOnlyDumpConditions)
{
    const CatchCase& c = GetParam();
    EXPECT_THROW(c.raise(), Exception);
    bool caughtAsRuntime = false;
    // Handlers are tried in order: with Exception first, it would take each kind and the flag
    // would stay false.
    try {
        c.raise();
    } catch (const RuntimeError&) {
        caughtAsRuntime = true;
    } catch (const Exception&) {
    }
    EXPECT_EQ(caughtAsRuntime, c.isRuntimeError);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, CatchingByBase,
    testing::Values(
        CatchCase{"Exception", [] { throw Exception(someFile, 1, "r"); }, false},
        CatchCase{"InvalidArgument", [] { throw InvalidArgumentException(someFile, 1, "r"); }, false},
        CatchCase{"NullPointer", [] { throw NullPointerException(someFile, 1, "r"); }, false},
        CatchCase{"IOError", [] { throw IOError(someFile, 1, "x", "r"); }, true},
        CatchCase{"LostBlock", [] { throw LostBlockError(someFile, 1, 5, "r"); }, true},
        CatchCase{"OutOfBlocks", [] { throw OutOfBlocksError(someFile, 1, "r"); }, true}),
    [](const testing::TestParamInfo<CatchCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
