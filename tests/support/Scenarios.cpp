/*
 * Composes dumps by chaining ImageBuilder calls, with several scenarios extending console().
 * Functions that return an ImageBuilder leave the layout open to further edits, while those that
 * return an image build it first and then change it in memory.
 */
#include "support/Scenarios.h"

#include "Velarin.h"

#include <string>

namespace Velarin::Testing::Scenarios {

ImageBuilder console()
{
    return ImageBuilder().file("kernel", {10, 11, 12, 13}).file("config", {20}).usedFreeBlocks(100, 103);
}

ImageBuilder consoleWithRemap()
{
    return console().remap(40, 1000).file("moved", {40});
}

ImageBuilder outOfBlocks()
{
    return ImageBuilder().file("big", {10, 11}).usedFreeBlock(100);
}

ImageBuilder lostBlock()
{
    return console().tableEntry(60, 0x1FFF);
}

ImageBuilder busyConsole()
{
    ImageBuilder builder;
    // Files take consecutive triples of blocks: file0 has 10 to 12 and file199 has 607 to 609,
    // below the used free blocks that start at 700.
    for (std::uint16_t file = 0; file < 200; ++file) {
        const auto first = static_cast<std::uint16_t>(10 + 3 * file);
        builder.file("file" + std::to_string(file),
                     {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2)});
    }
    return builder.usedFreeBlocks(700, 950).remap(20, 1000).remap(400, 1001).badBlock(960);
}

std::set<std::uint16_t> manyDeviceBadBlocks()
{
    std::set<std::uint16_t> blocks;
    for (std::uint16_t block = 15; block < 990; block += 23)
        blocks.insert(block);
    return blocks;
}

XNandFlashUPtr flakyRead(unsigned read)
{
    XNandFlashUPtr image = busyConsole().build();
    // The step of 5 pages between reads keeps their misreads apart: in block 10, reads 0, 1 and 2
    // are hit on pages 0, 5 and 10, so two reads still hold each of those pages intact.
    for (std::uint32_t k = 0, block = 10; block < 610; ++k, block += 7)
        image->getPage(block, (5 * read + k) % 32)[(13 * read + k) % 512] ^= 0x10;
    // Block 500 is also in the loop above, at k = 70, but is hit there on pages 6, 11 and 16,
    // clear of page 9.
    image->getPage(500, 9)[read < 2 ? 100 : 200] ^= 0x01;
    return image;
}

XNandFlashUPtr consoleRead(std::uint32_t block, std::uint32_t page, bool passesEdc)
{
    XNandFlashUPtr image = console().build();
    image->getPage(block, page)[7] ^= 0x40;
    if (passesEdc)
        ImageBuilder::reseal(image->getPage(block, page));
    return image;
}

ImageBuilder everyKindOfEntry()
{
    // The remapped block 40 lies in the middle of gamma's chain.
    return ImageBuilder()
        .root(ImageBuilder::defaultRootBlock, 7)
        .file("alpha", {10, 11, 12})
        .deletedRecord()
        .file("beta", {20})
        .file("gamma", {39, 40, 41}, 0x9000, 0x55667788)
        .usedFreeBlocks(100, 110)
        .remap(40, 1000)
        .badBlock(50)
        .tableEntry(60, 0x1FFB)
        .tableEntry(61, 0x8001);
}

XNandFlashUPtr generatedImage(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBadBlocks)
{
    XNandFlashUPtr xboxImage = xbox.build();
    XNandFlashUPtr deviceImage = ImageBuilder::blankDump(deviceBadBlocks);
    // The result is left in the console's image, which is returned; the chip's image is discarded.
    Velarin().generate(xboxImage, deviceImage);
    return xboxImage;
}

std::vector<std::uint8_t> generated(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBadBlocks)
{
    return imageBytes(*generatedImage(xbox, deviceBadBlocks));
}

} // namespace Velarin::Testing::Scenarios
