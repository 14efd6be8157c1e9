// The names that the files of a dump are written under in a folder. A name
// on flash may hold any byte but NUL, and two files may share one; each is
// given a name that is safe to write in a folder on any system: never a
// path, never a name Windows refuses or changes, and no two alike even
// where case does not count. A safe name undoes to the one name on flash
// it stands for, so that a user who types it names that file.
#pragma once

#include <string>
#include <vector>

namespace Velarin {

class SafeFileNames {
public:
    // A safe name for each of `namesOnFlash`, in their order. A name
    // holding only letters, digits and ". _-" and none of the faults of a
    // whole name stays as it is; any other byte, and '%', becomes "%XX"
    // (its hexadecimal value), and a fault of the whole name (".", "..",
    // a device name, a trailing dot or space) has its first or last
    // character so written. No '%' of a safe name stands for itself, so a
    // safe name undoes to one name; a name given again gets "~2", "~3" and
    // on, '~' being escaped everywhere else. A name alike an earlier one
    // but for case has its uppercase letters escaped, or all its letters.
    static std::vector<std::string> of(const std::vector<std::string>& namesOnFlash);
    // A name as a folder that does not tell case apart compares it.
    static std::string caseFolded(const std::string& name);
};

} // namespace Velarin
