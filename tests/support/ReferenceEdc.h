// The page EDC exactly as defined, bit by bit: the reference that the fast
// implementation is compared with.
#pragma once

#include <cstdint>

namespace Velarin::Testing {

std::uint32_t referenceEdc(const std::uint8_t* page);

} // namespace Velarin::Testing
