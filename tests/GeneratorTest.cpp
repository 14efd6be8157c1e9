/*
 * Runs Velarin::generate on pairs of built flash images, an Xbox 360 dump and a dump of the
 * Halvorn chip, and compares the outcome byte for byte. The result is read back through `xbox`,
 * while `device` contributes its bad blocks. An expected image starts as the bytes of the builder
 * that made the dump, and setBlock then replaces the blocks that generating should change. Other
 * tests record the listener's events and, from a table of failures, check the exception type and
 * what both pointers hold afterwards.
 */
#include "Velarin.h"

#include "support/ImageBuilder.h"
#include "support/Scenarios.h"
#include "support/Mounting.h"

#include <gtest/gtest.h>

namespace Velarin {
namespace {

using namespace Testing;
constexpr std::uint32_t root = ImageBuilder::defaultRootBlock;
// 32 pages of 528 bytes each: 512 of data and 16 of spare.
constexpr std::size_t blockSize = 16896;

using Scenarios::console;

// `image` must already reach past the end of the block, since nothing here checks or resizes it.
// Bytes beyond a short `bytes` keep their old values.
void setBlock(std::vector<std::uint8_t>& image, std::uint32_t block, const std::vector<std::uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.begin() + block * blockSize);
}

// A whole block made of the 32 pages that `page` gives.
template <typename PageOf>
std::vector<std::uint8_t> blockOf(PageOf page)
{
    std::vector<std::uint8_t> block;
    for (std::uint32_t p = 0; p < 32; ++p) {
        const Page bytes = page(p);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    return block;
}

std::vector<std::uint8_t> badBlockMark()
{
    return blockOf(badBlockMarkPage);
}

// The content made for `contentBlock`, carrying the block id of `at`: a moved block keeps its
// data, but its spare names the new place.
std::vector<std::uint8_t> relocatedData(std::uint16_t contentBlock, std::uint16_t at)
{
    return blockOf([&](std::uint32_t p) { return ImageBuilder::dataPage(contentBlock, p, at); });
}

// The root block of the console image after its files moved to these chains.
std::vector<std::uint8_t> rootWith(const std::vector<std::uint16_t>& kernel, const std::vector<std::uint16_t>& config)
{
    // Builds a whole image just to cut one block out of it, so the expected table and directory
    // come from the same builder as the input.
    const std::vector<std::uint8_t> image = ImageBuilder().file("kernel", kernel).file("config", config).bytes();
    return std::vector<std::uint8_t>(image.begin() + root * blockSize, image.begin() + (root + 1) * blockSize);
}

TEST(Generator, CleanPairRewritesOnlyTheRoot)
{
    XNandFlashUPtr xbox = ImageBuilder(console()).deletedRecord().build();
    XNandFlashUPtr device = ImageBuilder::blankDump({});
    XNandFlash* deviceImage = device.get();
    Velarin().generate(xbox, device);
    // The builder here has no deleted record, so the rewritten root must have dropped the one in
    // the input.
    EXPECT_EQ(imageBytes(*xbox), console().bytes());
    EXPECT_EQ(device.get(), deviceImage);
    EXPECT_EQ(imageBytes(*device), imageBytes(*ImageBuilder::blankDump({})));
}

TEST(Generator, HalvornBadBlocksAreMarkedAndFileDataMoves)
{
    XNandFlashUPtr xbox = console().build();
    XNandFlashUPtr device = ImageBuilder::blankDump({11, 20, 50, 1023});
    Velarin().generate(xbox, device);

    std::vector<std::uint8_t> expected = console().bytes();
    // Blocks 11 and 20 belong to files, so their data must also turn up elsewhere; 50 and 1023 are
    // in no file's chain and only get the mark.
    for (std::uint32_t block : {11u, 20u, 50u, 1023u})
        setBlock(expected, block, badBlockMark());
    setBlock(expected, 100, relocatedData(11, 100)); // ascending order: 11 takes the lowest free block
    setBlock(expected, 101, relocatedData(20, 101));
    setBlock(expected, root, rootWith({10, 100, 12, 13}, {101}));
    EXPECT_EQ(imageBytes(*xbox), expected);
}

TEST(Generator, BadOnBothChipsWithARemapComesHomeThenMovesOn)
{
    // Block 12 is bad on the console, with its data in reserve block 1000, and bad on the chip
    // too. The data returns to 12 first and then moves to 100. Block 40 is bad on the console only
    // and has no remap, so it ends up erased.
    const ImageBuilder builder = console().remap(12, 1000).badBlock(40);
    XNandFlashUPtr xbox = builder.build();
    XNandFlashUPtr device = ImageBuilder::blankDump({12});
    Velarin().generate(xbox, device);

    std::vector<std::uint8_t> expected = builder.bytes();
    setBlock(expected, 12, badBlockMark());
    setBlock(expected, 1000, std::vector<std::uint8_t>(blockSize, 0xFF));
    setBlock(expected, 40, std::vector<std::uint8_t>(blockSize, 0xFF));
    setBlock(expected, 100, relocatedData(12, 100));
    setBlock(expected, root, rootWith({10, 11, 100, 13}, {20}));
    EXPECT_EQ(imageBytes(*xbox), expected);
    // Mounting takes the image over, so the byte comparison has to come before it.
    const Mounted again = mount(std::move(xbox));
    EXPECT_EQ(again.fs->getBadBlocks(), std::set<unsigned long>{12});
    EXPECT_TRUE(again.fs->getRemappedBlocks().empty());
}

TEST(Generator, ListenerHearsEveryStepAndChangeInOrder)
{
    struct Recorder : Velarin::Listener {
        std::vector<std::string> events;
        void stepBegins(Velarin::Step step) override { events.push_back("step " + std::to_string(int(step))); }
        void blockRestored(unsigned long block, std::optional<unsigned long> reserve) override
        {
            // An empty `reserve` means the block had no remap to restore from, as with block 40
            // here.
            events.push_back("restored " + std::to_string(block) + (reserve ? " from " + std::to_string(*reserve) : ""));
        }
        void blockRelocated(const XFlashFileSystem::DirectoryEntry& owner, unsigned long from,
                            unsigned long to) override
        {
            events.push_back("moved " + owner.name + " " + std::to_string(from) + " " + std::to_string(to));
        }
        void blockMarkedBad(unsigned long block) override { events.push_back("bad " + std::to_string(block)); }
    } recorder;

    XNandFlashUPtr xbox = console().remap(12, 1000).badBlock(40).build();
    XNandFlashUPtr device = ImageBuilder::blankDump({12, 41});
    // A second, identical pair goes through the overload without a listener, to show that
    // listening does not alter the image.
    XNandFlashUPtr plainXbox = console().remap(12, 1000).badBlock(40).build();
    XNandFlashUPtr plainDevice = ImageBuilder::blankDump({12, 41});
    Velarin().generate(xbox, device, recorder);
    Velarin().generate(plainXbox, plainDevice);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"step 0", "step 1", "step 2", "restored 12 from 1000", "restored 40", "step 3",
                                        "moved kernel 12 100", "bad 12", "bad 41", "step 4"}));
    EXPECT_EQ(imageBytes(*xbox), imageBytes(*plainXbox));
}

struct FailureCase {
    const char* name;
    // Factories rather than images, because generate changes or releases what it is given and each
    // run needs fresh ones.
    std::function<XNandFlashUPtr()> xbox;
    std::function<XNandFlashUPtr()> device;
    const std::type_info& error;
    // True where the failure comes from the `xbox` side before the device image is consumed; in
    // the later failures both pointers end up null.
    bool deviceKept;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class GeneratorFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(GeneratorFailure, LeavesThePointersAsDocumented)
{
    const FailureCase& c = GetParam();
    XNandFlashUPtr xbox = c.xbox();
    XNandFlashUPtr device = c.device();
    XNandFlash* deviceImage = device.get();
    try {
        Velarin().generate(xbox, device);
        // Not fatal, so the pointer checks below still run.
        ADD_FAILURE() << "generate did not throw";
    } catch (const Exception& error) {
        // Compares the dynamic type exactly: a class derived from the expected one does not pass.
        EXPECT_EQ(typeid(error), c.error);
    }
    EXPECT_EQ(xbox.get(), nullptr);
    // `deviceImage` is compared only as an address and must not be dereferenced, as the image may
    // be gone by now.
    EXPECT_EQ(device.get(), c.deviceKept ? deviceImage : nullptr);
}

XNandFlashUPtr invalidMarker()
{
    XNandFlashUPtr image = ImageBuilder::blankDump({});
    // Sets byte 5 of the spare area of the block's first page, which makes the mount of the chip's
    // dump fail.
    image->getPage(500, 0)[512 + 5] = 0x01;
    return image;
}

// The same blank dump plays both parts: it fails to mount as `xbox` but is accepted as `device`.
INSTANTIATE_TEST_SUITE_P(
    Table, GeneratorFailure,
    testing::Values(
        FailureCase{"XboxMountFails", [] { return ImageBuilder::blankDump({}); }, [] { return ImageBuilder::blankDump({}); },
                    typeid(Exception), true},
        FailureCase{"EmptyXboxPointer", [] { return XNandFlashUPtr(); }, [] { return ImageBuilder::blankDump({}); },
                    typeid(NullPointerException), true},
        FailureCase{"HalvornMountFails", [] { return console().build(); }, invalidMarker, typeid(Exception), false},
        FailureCase{"OutOfBlocks", [] { return Scenarios::outOfBlocks().build(); },
                    [] { return ImageBuilder::blankDump(Scenarios::outOfBlocksDevice); }, typeid(OutOfBlocksError), false},
        FailureCase{"LostBlock", [] { return Scenarios::lostBlock().build(); },
                    [] { return ImageBuilder::blankDump(Scenarios::lostBlockDevice); }, typeid(LostBlockError), false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
