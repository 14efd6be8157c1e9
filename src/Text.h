// Small formatters for the texts the user reads: numbers with digit
// grouping, fixed-width hexadecimal, and bytes from a dump made safe to
// print. Independent of the global locale.
#pragma once

#include <cstdint>
#include <string>

namespace Velarin::Text {

// 17301504 -> "17,301,504".
std::string grouped(std::uint64_t value);
// 0x1FFB with 4 digits -> "0x1FFB".
std::string hex(std::uint64_t value, int digits);
// Bytes of a name read from a dump, with control bytes, bytes above 0x7E and
// the backslash written as \xNN, so that no byte can steer a terminal.
std::string printable(const std::string& bytes);

} // namespace Velarin::Text
