// What velarin-cli prints to standard error when a run fails: the window's
// message for the error, then the reason with the file it concerns, then
// the hint.
#pragma once

#include "Messages.h"

#include <string>
#include <vector>

namespace Velarin::Testing {

inline std::string cliFailure(const std::string& message, const std::string& role, const std::string& reason,
                              const std::string& hint = std::string())
{
    const bool endsLine = !message.empty() && message.back() == '\n';
    return message + (endsLine ? "" : "\n") + "Reason: " + role + ": " + reason + "\n" +
           (hint.empty() ? "" : hint + "\n");
}

// The line number that a general error message reports, or 0.
inline int reportedLine(const std::string& message)
{
    const std::size_t at = message.find(" in line ");
    return at == std::string::npos ? 0 : std::atoi(message.c_str() + at + 9);
}

inline const char* const damagedReadHint =
    "The read is damaged: read the NAND again and compare two reads before you use either.";
inline const char* const swappedHint = "A dump without a root may be the Halvorn dump: are the two dumps swapped?";

// velarin-cli's output around a block map: the text before it, the map
// with its heading and legend, and the text after it.
struct AroundMap {
    std::string before;
    std::string map;
    std::string after;
};

inline AroundMap splitAtMap(const std::string& out)
{
    const std::size_t start = out.find("Block map, ");
    if (start == std::string::npos)
        return {out, "", ""};
    std::size_t end = out.find("\nLegend (", start);
    while (end != std::string::npos && end + 1 < out.size() && (out[end + 1] == 'L' || out[end + 1] == ' '))
        end = out.find('\n', end + 1);
    end = end == std::string::npos ? out.size() : end + 1;
    return {out.substr(0, start), out.substr(start, end - start), out.substr(end)};
}

// The rows of a printed block map that show anything but `fill`, so that a
// test names every block a map marks.
inline std::vector<std::string> markedRows(const std::string& map, char fill)
{
    std::vector<std::string> rows;
    std::size_t at = map.find('\n') + 1; // past the heading
    for (std::size_t end; (end = map.find('\n', at)) != std::string::npos && map.compare(at, 7, "Legend ") != 0;
         at = end + 1) {
        const std::string row = map.substr(at, end - at);
        if (row.find_first_not_of(std::string(" ") + fill, 5) != std::string::npos)
            rows.push_back(row);
    }
    return rows;
}

} // namespace Velarin::Testing
