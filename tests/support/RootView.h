// Reads the root block's tables straight from an image's bytes, without the
// file system, so that tests can check what was written.
#pragma once

#include "ByteOrder.h"
#include "NandFlash.h"

#include <cstdint>

namespace Velarin::Testing {

inline std::uint16_t rootTableEntry(const NandFlash& image, std::uint32_t root, std::uint32_t block)
{
    return ByteOrder::readBig16(image.getPage(root, block / 256 * 2) + 2 * (block % 256));
}

// Record `index` of the directory, counted over the odd pages.
inline const std::uint8_t* rootRecord(const NandFlash& image, std::uint32_t root, std::uint32_t index)
{
    return image.getPage(root, index / 16 * 2 + 1) + 32 * (index % 16);
}

} // namespace Velarin::Testing
