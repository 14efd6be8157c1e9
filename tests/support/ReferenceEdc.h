// The bit-serial reference of the page EDC, one bit a step: what the fast
// implementation is compared with.
#pragma once

#include <cstdint>

namespace Velarin::Testing {

std::uint32_t referenceEdc(const std::uint8_t* page);

} // namespace Velarin::Testing
