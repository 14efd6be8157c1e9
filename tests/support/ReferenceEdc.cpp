/*
 * Computes a 26-bit page checksum by shifting one bit a step, lowest first, out of inverted
 * little-endian words.
 */
#include "ReferenceEdc.h"

namespace Velarin::Testing {

std::uint32_t referenceEdc(const std::uint8_t* page)
{
    constexpr unsigned bitsConsumed = 4198; // 131 whole words and the six block-type bits
    std::uint32_t r = 0;
    std::uint32_t word = 0;
    for (unsigned bit = 0; bit < bitsConsumed; ++bit) {
        if (bit % 32 == 0) {
            // The last load, at bit 4192, takes bytes 524 to 527, so the page must hold at least
            // 528 bytes.
            const std::uint8_t* w = page + bit / 8;
            word = ~(static_cast<std::uint32_t>(w[0]) | static_cast<std::uint32_t>(w[1]) << 8 |
                     static_cast<std::uint32_t>(w[2]) << 16 | static_cast<std::uint32_t>(w[3]) << 24);
        }
        const std::uint32_t x = (word >> (bit % 32)) & 1;
        r = ((r & 1) != x) ? (r >> 1) ^ 0x34AA2AC : r >> 1;
    }
    return ~r & 0x3FFFFFF;
}

} // namespace Velarin::Testing
