// The 26-bit error-detection code (EDC) of a raw 528-byte page: a reflected
// CRC over the inverted bytes of the data area and spare bytes 0-11, then
// the six block-type bits of spare byte 12. The stored EDC itself never
// enters it. Two implementations give the same results; compute() chooses
// one once, by what the processor offers, and tests and benchmarks reach
// each by name.
#pragma once

#include <cstdint>

namespace Velarin::Edc {

constexpr std::uint32_t mask = 0x3FFFFFF;

// The EDC of the page, with the implementation chosen for this processor.
std::uint32_t compute(const std::uint8_t* page);

// Table-driven, eight bytes a step; runs everywhere.
std::uint32_t portable(const std::uint8_t* page);
// Folds the page with carry-less multiplication (PCLMULQDQ); call it only
// when carrylessAvailable() is true.
std::uint32_t carryless(const std::uint8_t* page);
bool carrylessAvailable();

} // namespace Velarin::Edc
