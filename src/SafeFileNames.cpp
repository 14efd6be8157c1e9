#include "SafeFileNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace Velarin {

namespace {

bool isPlain(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == ' ' || c == '-';
}

std::string escaped(char c)
{
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", static_cast<unsigned char>(c));
    return text;
}

// A name Windows keeps for a device, with any extension and with spaces
// before it, which Windows passes over: "con", "Com1.txt", "nul .txt".
bool isReservedOnWindows(const std::string& name)
{
    std::string stem = SafeFileNames::caseFolded(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    static const std::set<std::string> devices = {"con", "prn", "aux", "nul"};
    if (devices.count(stem) != 0)
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           std::isdigit(static_cast<unsigned char>(stem[3])) != 0;
}

// How much of a name is escaped: its unsafe bytes; those and its
// uppercase letters, for a name that clashes with an earlier one where case
// does not count; and all its letters, for one that clashes still.
enum class Escape { unsafe, upper, letters };

std::string safeName(const std::string& name, Escape escape)
{
    const bool wholeNameFault = name.empty() || name == "." || name == ".." || isReservedOnWindows(name);
    std::string safe;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool first = i == 0 && wholeNameFault;
        const bool trailing = i + 1 == name.size() && (c == '.' || c == ' ');
        const bool letter = (escape == Escape::upper && std::isupper(c) != 0) ||
                            (escape == Escape::letters && std::isalpha(c) != 0);
        safe += isPlain(name[i]) && !first && !trailing && !letter ? std::string(1, name[i]) : escaped(name[i]);
    }
    return safe;
}

} // namespace

std::string SafeFileNames::caseFolded(const std::string& name)
{
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return folded;
}

std::vector<std::string> SafeFileNames::of(const std::vector<std::string>& namesOnFlash)
{
    std::vector<std::string> names;
    std::set<std::string> taken; // lowercase, as a folder that ignores case compares them
    std::map<std::string, unsigned> copies; // of each name on flash so far
    for (const std::string& onFlash : namesOnFlash) {
        std::string name = safeName(onFlash, Escape::unsafe);
        const unsigned copy = ++copies[onFlash];
        if (copy > 1) {
            // The same name again: '~' never stands for itself in a safe name.
            name += "~" + std::to_string(copy);
        } else {
            // Another name alike where case does not count.
            for (const Escape more : {Escape::upper, Escape::letters})
                if (taken.count(caseFolded(name)) != 0)
                    name = safeName(onFlash, more);
        }
        // Still taken only where copies and names alike but for case meet.
        const std::string base = name;
        for (unsigned extra = 2; taken.count(caseFolded(name)) != 0; ++extra)
            name = base + "~" + std::to_string(extra);
        taken.insert(caseFolded(name));
        names.push_back(name);
    }
    return names;
}

} // namespace Velarin
