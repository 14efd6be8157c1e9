// Reproducible pseudo-random bytes for test data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace Velarin::Testing {

// Each byte is the low eight bits of one mt19937 draw, whose sequence the C++ standard fixes, so a
// seed gives the same bytes everywhere.
inline std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

} // namespace Velarin::Testing
