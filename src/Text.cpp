/*
 * Builds short strings from numbers and bytes by plain character work, with no state beyond one
 * shared table of hex digits. The texts for counts and pages are put together from the simpler
 * functions here.
 */
#include "Text.h"

namespace Velarin::Text {

namespace {

const char* const hexDigits = "0123456789ABCDEF";

} // namespace

std::string grouped(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Goes from right to left, so a comma never shifts a position still to come: 17301504 gets one
    // at 5, then one at 2.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string counted(std::uint64_t count, const char* one, const char* many)
{
    return grouped(count) + " " + (count == 1 ? one : many);
}

std::string hex(std::uint64_t value, int digits)
{
    std::string text(static_cast<std::size_t>(digits), '0');
    // Fills from the lowest digit and leaves the zeros in front; digits beyond `digits` are
    // dropped.
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = hexDigits[value & 0xF];
    return "0x" + text;
}

std::string block(std::uint64_t number)
{
    return "block " + std::to_string(number);
}

std::string page(std::uint64_t block, std::uint64_t page)
{
    return "page " + std::to_string(page) + " of " + Text::block(block);
}

std::string printable(const std::string& bytes)
{
    std::string text;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += hexDigits[c >> 4];
            text += hexDigits[c & 0xF];
        }
    }
    return text;
}

} // namespace Velarin::Text
