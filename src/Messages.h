// The texts of the window's message boxes, in one place: the captions, the
// two reminders, the success message and the four error messages. A run's
// Failure carries its error message, so that the window shows it as it is.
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
