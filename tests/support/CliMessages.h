// What velarin-cli prints to standard error when a run fails: the window's
// message for the error, then the reason with the file it concerns, then
// the hint.
#pragma once

#include "Messages.h"

#include <string>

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

} // namespace Velarin::Testing
