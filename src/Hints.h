// A hint, the advice that goes with a failure or a warning, in the words
// of each front end.
#pragma once

#include <string>
#include <utility>

namespace Velarin {

// A hint in the words of each front end: velarin-cli names its commands and
// options, the window what to do in the window, where no command is typed.
// A hint given one text says the same in both. Hints are built up as
// sentences are, by adding texts or other hints to both at once.
class Hint {
public:
    Hint() = default;
    Hint(const char* both) : commandLine(both), window(both) {}
    Hint(std::string both) : commandLine(both), window(std::move(both)) {}
    Hint(std::string commandLine, std::string window)
        : commandLine(std::move(commandLine)), window(std::move(window))
    {
    }

    const std::string& forCommandLine() const { return commandLine; }
    const std::string& forWindow() const { return window; }

    friend Hint operator+(const Hint& first, const Hint& second)
    {
        return Hint(first.commandLine + second.commandLine, first.window + second.window);
    }

private:
    std::string commandLine;
    std::string window;
};

} // namespace Velarin
