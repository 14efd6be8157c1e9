// Advice that several of Velarin's hints give in the same words, kept here
// so that it reads alike wherever it is given, and the hint that says it in
// the words of each front end.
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

namespace Hints {

// The window's menu item that adds a read to a dump's row, which the
// window's hints name.
inline constexpr const char* addReadItem = "Add another read...";
// The item that takes every read off a row, for the user to give it its reads again.
inline constexpr const char* clearReadsItem = "Clear reads";
// The submenu of a row of several reads that takes one of them off the
// row, each read an item of its own under its file's name.
inline constexpr const char* removeReadItem = "Remove read";

// How a user learns whether a read of a chip is damaged: two reads that
// agree are good. In the window, a row given two reads has them merged,
// which tells where they disagree.
inline const Hint checkTwoReads("check two reads with velarin-cli compare",
                                "give the dump's row two reads (drop both files on it), which Generate merges "
                                "page by page");

// How a user adds a read of a damaged dump, in the window: a drop gives the
// row the reads dropped, in place of those it held.
inline const std::string addReadInWindow = std::string("right-click the dump's field and choose \"") + addReadItem +
                                           "\", or drop every read of the dump on its row at once";

// The Halvorn dump's menu item that checks a flashed chip against its image.
inline constexpr const char* checkFlashItem = "Check the flashed chip...";

} // namespace Hints

} // namespace Velarin
