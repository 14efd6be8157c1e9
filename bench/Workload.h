// The dumps the benchmarks work on: a busy console image and a Halvorn chip
// with dozens of bad blocks, many of them under file data.
#pragma once

#include "support/ImageBuilder.h"

#include <set>
#include <string>

namespace Velarin::Benchmarks {

// 200 files of three blocks each, 251 used free blocks, two remaps and a bad block.
inline Testing::ImageBuilder busyConsole()
{
    Testing::ImageBuilder builder;
    for (std::uint16_t file = 0; file < 200; ++file) {
        const auto first = static_cast<std::uint16_t>(10 + 3 * file);
        builder.file("file" + std::to_string(file), {first, static_cast<std::uint16_t>(first + 1),
                                                     static_cast<std::uint16_t>(first + 2)});
    }
    return builder.usedFreeBlocks(700, 950).remap(20, 1000).remap(400, 1001).badBlock(960);
}

// 43 blocks from 15 to 981, every 23rd.
inline std::set<std::uint16_t> halvornBadBlocks()
{
    std::set<std::uint16_t> blocks;
    for (std::uint16_t block = 15; block < 990; block += 23)
        blocks.insert(block);
    return blocks;
}

} // namespace Velarin::Benchmarks
