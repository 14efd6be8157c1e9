// The merge as the core offers it: what it refuses from its caller.
#include "DumpMerge.h"

#include "support/Scenarios.h"

#include <gtest/gtest.h>

namespace Velarin {
namespace {

using namespace Testing;

TEST(DumpMerge, RefusesOneRead)
{
    XNandFlashUPtr read = Scenarios::console().build();
    EXPECT_THROW(DumpMerge::merge({read.get()}), InvalidArgumentException);
}

} // namespace
} // namespace Velarin
