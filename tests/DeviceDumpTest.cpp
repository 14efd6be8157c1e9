// What a Halvorn dump may be besides a read of the chip: a console's dump
// is told by a console's own remaps, or, given the Xbox 360 dump, by that
// dump's own file system on its bad blocks; an earlier image is neither.
#include "DeviceDump.h"

#include "support/ImageBuilder.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using namespace Testing;

struct ConsoleDumpCase {
    const char* name;
    std::function<XNandFlashUPtr()> device;
    bool withoutTheXboxDump;
    bool givenTheXboxDump;
};

TEST(LooksLikeAConsoleDump, OnlyWhereTheDumpHoldsAConsolesOwnMarks)
{
    const XNandFlashUPtr xbox = Scenarios::console().build();
    const XboxReference reference(*xbox);
    const ConsoleDumpCase cases[] = {
        {"a console's dump with its remaps", [] { return Scenarios::consoleWithRemap().build(); }, true, true},
        // Only the Xbox 360 dump tells another read of it from an image.
        {"a second read of the console", [] { return Scenarios::consoleRead(10, 3); }, false, true},
        {"an earlier image of this console", [] { return Scenarios::generatedImage(Scenarios::console(), {11}); },
         false, false},
        {"an earlier image with a remap of a block it marked bad",
         [] { return Scenarios::generatedImage(Scenarios::consoleWithRemap().staleRemap(50, 1001), {50}); }, false,
         false},
        {"junk that looks like a root", [] { return ImageBuilder().root(300, 9).badBlock(40).build(); }, false, false},
    };
    for (const ConsoleDumpCase& c : cases) {
        const XNandFlashUPtr device = c.device();
        EXPECT_EQ(looksLikeAConsoleDump(*device, nullptr), c.withoutTheXboxDump) << c.name;
        EXPECT_EQ(looksLikeAConsoleDump(*device, &reference), c.givenTheXboxDump) << c.name;
    }
}

} // namespace
} // namespace Velarin
