// What velarin-cli prints to standard error about a file: a failure or a
// warning with the file's role and path and the reason, then the hint.
#pragma once

#include <string>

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

inline const char* const damagedReadHint =
    "The read is damaged: read the NAND again and check the two reads with velarin-cli compare; velarin-cli merge "
    "rebuilds one good dump from several reads.";
inline const char* const noRootHint =
    "Make sure this is the console's dump: if the two dumps are swapped, swap them; if it is blank, read the "
    "console's NAND again.";

} // namespace Velarin::Testing
