#include "CliCommand.h"

#include "Disk.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Velarin {

std::string shellWord(const std::string& path, Shell shell)
{
    // Characters no shell reads as anything but themselves. A comma and an
    // at sign are not among them on Windows: PowerShell reads lists and
    // splats there.
    const char* const plainPunctuation = shell == Shell::posix ? "/._-+,:@%" : "/\\._-:";
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr(plainPunctuation, c) != nullptr;
    });
    if (plain)
        return path;
    if (shell == Shell::windows) {
        // The command prompt knows only double quotes, and PowerShell takes
        // them too; no Windows file name holds one.
        return '"' + path + '"';
    }
    std::string word = "'";
    for (const char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string cliCommand(const std::string& command, const std::vector<std::string>& paths,
                       const std::vector<OptionPath>& options)
{
    const bool optionLike = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
        return path.rfind('-', 0) == 0 && path != Disk::standardInput;
    });
    std::string given;
    for (const OptionPath& option : options)
        given += std::string(" ") + option.option + " " + shellWord(option.path, systemShell);
    std::string text = "velarin-cli " + command + (optionLike ? given + " --" : "");
    for (const std::string& path : paths)
        text += " " + shellWord(path, systemShell);
    return optionLike ? text : text + given;
}

std::string cliCommand(const std::string& command, const std::vector<std::string>& paths)
{
    return cliCommand(command, paths, {});
}

} // namespace Velarin
