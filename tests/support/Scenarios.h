// Named dumps that the test suites, the benchmarks and the fuzz seeds
// share, so that one name means one layout everywhere.
#pragma once

#include "support/ImageBuilder.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Velarin::Testing::Scenarios {

// A console with "kernel" in blocks 10-13 and "config" in block 20, and
// used free blocks 100-103 to take relocated data.
ImageBuilder console();
// The console with a third file, "moved" in block 40, whose data the
// console keeps in reserve block 1000.
ImageBuilder consoleWithRemap();

// Two blocks of one file must move and one free block is left:
// OutOfBlocksError with outOfBlocksDevice's bad blocks.
ImageBuilder outOfBlocks();
inline const std::set<std::uint16_t> outOfBlocksDevice = {10, 11};

// The console with block 60 allocated but in no file's chain:
// LostBlockError with lostBlockDevice's bad blocks.
ImageBuilder lostBlock();
inline const std::set<std::uint16_t> lostBlockDevice = {60};

// 200 files of three blocks each, 251 used free blocks, two remaps and a
// bad block: the benchmarks' console.
ImageBuilder busyConsole();
// 43 Halvorn bad blocks from 15 to 981, every 23rd, many under file data.
std::set<std::uint16_t> manyDeviceBadBlocks();

// Read `read` (0, 1 or 2) of the busy console by a flaky reader: a bit
// misread in one page of every seventh file block, another page in each
// read, and in page 9 of block 500 a bit that reads 0 and 1 misread alike
// and read 2 misreads otherwise. Two reads merge by the EDC check, three
// by the EDC check and one page by majority.
XNandFlashUPtr flakyRead(unsigned read);

// A read of the console in which page `page` of block `block` reads
// otherwise: a bit misread, so that the page fails its EDC check, or with
// `passesEdc` another content that passes it, which no EDC check tells
// from the console's.
XNandFlashUPtr consoleRead(std::uint32_t block, std::uint32_t page, bool passesEdc = false);

// A console that reaches every path of mounting: a deleted record, a remap,
// a console bad block, a reserved and a not-in-use table entry. The fuzz
// targets edit it.
ImageBuilder everyKindOfEntry();

// The image that generating makes in memory of the console and a Halvorn
// chip with these bad blocks, and its bytes.
XNandFlashUPtr generatedImage(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBadBlocks);
std::vector<std::uint8_t> generated(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBadBlocks);

} // namespace Velarin::Testing::Scenarios
