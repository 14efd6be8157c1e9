// What velarin-cli prints to standard error about a file: a failure or a
// warning with the file's role and path and the reason, then the hint.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Velarin::Testing {

inline std::string cliNotice(const std::string& level, const std::string& role, const std::string& path,
                             const std::string& reason, const std::string& hint)
{
    return "velarin-cli: " + level + ": " + role + " '" + path + "': " + reason + "\nhint: " + hint + "\n";
}

inline std::string cliFailure(const std::string& role, const std::string& path, const std::string& reason,
                              const std::string& hint)
{
    return cliNotice("error", role, path, reason, hint);
}

inline std::string cliWarning(const std::string& role, const std::string& path, const std::string& reason,
                              const std::string& hint)
{
    return cliNotice("warning", role, path, reason, hint);
}

// The reason and hint of the warning that the file an output replaced is
// kept as `kept`; `dumpRole` names the dump the output was, if any.
inline std::pair<std::string, std::string> keptCopy(const std::string& kept, const std::string& dumpRole = "")
{
    const std::string reason = "the file it held is kept as '" + kept + "'";
    if (dumpRole.empty())
        return {reason, "'" + kept + "' holds what was there before: delete it once you are sure you need it no more."};
    return {"is the " + dumpRole + ": " + reason,
            "Keep '" + kept + "' safe: it holds the " + dumpRole + " as this run read it, and verify needs it."};
}

// velarin-cli's warning that the file at `output` is kept as `kept`.
inline std::string keptWarning(const std::string& output, const std::string& kept, const std::string& dumpRole = "")
{
    const auto [reason, hint] = keptCopy(kept, dumpRole);
    return cliWarning("output file", output, reason, hint);
}

// The warning that a new report kept the one that stood beside the image.
inline std::string keptReportWarning(const std::string& output, const std::string& kept)
{
    const auto [reason, hint] = keptCopy(kept, "");
    return cliWarning("report", output + ".txt", reason, hint);
}

inline const char* const damagedReadHint =
    "The read is damaged: read the NAND again and check the two reads with velarin-cli compare; velarin-cli merge "
    "rebuilds one good dump from several reads.";
// The hint of a warning of places that lack a console's marks, and of the
// refusal to generate from such a read.
inline const char* const damagedPlacesHint =
    "A console always leaves these marks on its flash, so the read lost them: read the NAND again and check two "
    "reads with velarin-cli compare.";
inline const char* const readAgainHint =
    "Nothing was written. Read the console's NAND again and give every read, each after --xbox (velarin-cli "
    "generate --xbox READ1 --xbox READ2 --halvorn HALVORN_DUMP OUTPUT): the merge takes each page from a read that "
    "holds it.";
// The hint of verify's refusal of an image made from a damaged read.
inline const char* const damagedReadImageHint =
    "Do not flash this image: it was made from a damaged read of the console's NAND. Read the NAND again, generate "
    "the image from every read with velarin-cli generate --xbox READ1 --xbox READ2 --halvorn HALVORN_DUMP OUTPUT, "
    "and verify what it writes.";
// The hint of the refusal of a Halvorn dump that is the Xbox 360 dump's file or bytes.
inline const char* const sameDumpHint = "Choose the dump read from the Halvorn chip: an image made without its bad "
                                        "blocks would not be safe to flash on it.";
inline const char* const noRootHint =
    "Make sure this is the console's dump: if the two dumps are swapped, swap them; if it is blank, read the "
    "console's NAND again.";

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
