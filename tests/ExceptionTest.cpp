#include "Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Velarin {
namespace {

const char* const someFile = ".\\src\\XFlashFileSystem";

TEST(Exception, CopiesKeepFileLineAndOwnFields)
{
    const LostBlockError lost(someFile, 42, 1023);
    const LostBlockError lostCopy(lost);
    EXPECT_EQ(lostCopy.getFile(), someFile);
    EXPECT_EQ(lostCopy.getLine(), 42);
    EXPECT_EQ(lostCopy.getBlock(), 1023);

    std::string path = "/some/dump.bin";
    const IOError io(".\\src\\NandFlash", 7, path);
    path.clear();
    const IOError ioCopy(io);
    EXPECT_STREQ(ioCopy.getFile(), ".\\src\\NandFlash");
    EXPECT_EQ(ioCopy.getLine(), 7);
    EXPECT_EQ(ioCopy.getPath(), "/some/dump.bin");

    const Exception& sliced = io;
    const Exception slicedCopy(sliced);
    EXPECT_EQ(slicedCopy.getFile(), io.getFile());
    EXPECT_EQ(slicedCopy.getLine(), 7);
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
        CatchCase{"Exception", [] { throw Exception(someFile, 1); }, false},
        CatchCase{"InvalidArgument", [] { throw InvalidArgumentException(someFile, 1); }, false},
        CatchCase{"NullPointer", [] { throw NullPointerException(someFile, 1); }, false},
        CatchCase{"IOError", [] { throw IOError(someFile, 1, "x"); }, true},
        CatchCase{"LostBlock", [] { throw LostBlockError(someFile, 1, 5); }, true},
        CatchCase{"OutOfBlocks", [] { throw OutOfBlocksError(someFile, 1); }, true}),
    [](const testing::TestParamInfo<CatchCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
