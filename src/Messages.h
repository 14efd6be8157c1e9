// Every text the user sees about a Generate run, in one place for the window
// and the command-line tool.
#pragma once

#include <string>

namespace Velarin::Messages {

inline constexpr const char* infoCaption = "Info";
inline constexpr const char* errorCaption = "Error";

inline constexpr const char* selectXboxDumpFirst = "Please select your Xbox 360 NAND-flash dump first!";
inline constexpr const char* selectDeviceDumpFirst = "Please select your Halvorn NAND-flash dump first!";
inline constexpr const char* generated = "Halvorn image generated successfully!\n";

// A file could not be opened, read or written; `path` names that file.
std::string ioError(const std::string& path);
// A block is allocated but belongs to no file.
std::string inconsistency();
// No free valid block was left for a relocation.
std::string outOfBlocks();
// Any other error, with the source file and line where it was thrown.
std::string unhandled(const char* file, int line);

} // namespace Velarin::Messages
