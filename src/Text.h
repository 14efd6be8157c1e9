// Small formatters for the texts the user reads: numbers with digit
// grouping, fixed-width hexadecimal, bytes from a dump made safe to print,
// and lists cut short. Independent of the global locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velarin::Text {

// 17301504 -> "17,301,504".
std::string grouped(std::uint64_t value);
// 3, "block", "blocks" -> "3 blocks"; 1 -> "1 block".
std::string counted(std::uint64_t count, const char* one, const char* many);
// 0x1FFB with 4 digits -> "0x1FFB".
std::string hex(std::uint64_t value, int digits);
// 12 -> "block 12".
std::string block(std::uint64_t number);
// Block 12, page 3 -> "page 3 of block 12".
std::string page(std::uint64_t block, std::uint64_t page);
// Bytes of a name read from a dump, with control bytes, bytes above 0x7E,
// the backslash and the double quote written as \xNN, so that no byte can
// steer a terminal and a quoted name ends where its quote does.
std::string printable(const std::string& bytes);

// "a, b, c and 4 more": the first `named` items as `describe` tells each,
// joined by `separator`, then how many are left out. Empty for no items.
template <typename Items, typename Describe>
std::string someOf(const Items& items, std::size_t named, Describe describe, const char* separator = ", ")
{
    std::string text;
    std::size_t count = 0;
    for (const auto& item : items) {
        if (count == named)
            return text + " and " + grouped(items.size() - named) + " more";
        text += (count++ == 0 ? "" : separator) + describe(item);
    }
    return text;
}

// "a, b and c": every item as `describe` tells it, the last two joined by
// "and". `describe` may give any string type that a C string adds to.
template <typename Items, typename Describe>
auto joined(const Items& items, Describe describe) -> decltype(describe(*items.begin()))
{
    decltype(describe(*items.begin())) text;
    std::size_t count = 0;
    for (const auto& item : items) {
        text += count == 0 ? "" : count + 1 == items.size() ? " and " : ", ";
        text += describe(item);
        ++count;
    }
    return text;
}

// "Title (3): a, b, c" and a line break, cut as someOf cuts, or "Title: none".
template <typename Items, typename Describe>
std::string titledList(const char* title, const Items& items, std::size_t named, Describe describe)
{
    if (items.empty())
        return std::string(title) + ": none\n";
    return std::string(title) + " (" + std::to_string(items.size()) + "): " + someOf(items, named, describe) + "\n";
}

} // namespace Velarin::Text
