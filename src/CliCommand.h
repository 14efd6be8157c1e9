// The velarin-cli commands that a run's texts tell the user to run next,
// written as the system's shell reads them back: each path one word of the
// command, quoted where it must be.
#pragma once

#include <string>
#include <vector>

namespace Velarin {

// The options by which velarin-cli takes each read of a dump of several,
// which the runs' hints name.
namespace ReadOption {
inline constexpr const char* xbox = "--xbox";
inline constexpr const char* device = "--halvorn";
} // namespace ReadOption

// The shells a printed command is pasted into: a POSIX shell, or on
// Windows the command prompt and PowerShell.
enum class Shell { posix, windows };

// The shell of the system the program runs on.
extern const Shell systemShell;

// A path as one word of a command typed into `shell`: as it is when that is
// safe, else quoted as that shell reads it back.
std::string shellWord(const std::string& path, Shell shell);

// A path given after an option of velarin-cli: "--halvorn b.bin".
struct OptionPath {
    const char* option;
    std::string path;
};

// "velarin-cli verify image.bin --halvorn a.bin --halvorn b.bin": the same
// with `options` after the paths, or before them and "--" where a path
// begins with '-'.
std::string cliCommand(const std::string& command, const std::vector<std::string>& paths,
                       const std::vector<OptionPath>& options);

// "velarin-cli verify image.bin halvorn.bin xbox.bin": a command to run
// next in the system's shell, each path a word of it, and "--" before them
// when one begins with '-', which would otherwise read as an option.
std::string cliCommand(const std::string& command, const std::vector<std::string>& paths);

} // namespace Velarin
