// What the POSIX and the Windows disk share: the words of the failures both
// tell alike, and how a system's error code becomes the Cause the user can
// act on. Only those two include it.
#pragma once

#include "Status.h"

#include <initializer_list>

namespace Velarin::SystemDisk {

// --- Texts ------------------------------------------------------------------

inline const Status isADirectory = Status::failure("is a directory", Cause::isDirectory);
inline const Status fileInPlaceOfFolder =
    Status::cannot(Step::createFolder, "a file of that name is there", Cause::notAFolder);
// Standard input left to the terminal: reading it would wait for typing.
inline const Status isATerminal =
    Status::failure("is a terminal: no dump is piped or redirected into standard input", Cause::notAFile);
inline constexpr const char* noUnnamedFiles = "the system makes no files without a name";
inline constexpr const char* nothingWritten = "the system took no bytes";

// --- Causes -----------------------------------------------------------------

// A cause and the system's error codes that tell it.
template <typename Code>
struct CodesOf {
    Cause cause;
    std::initializer_list<Code> codes;
};

// The cause that `code` tells by `causes`; Cause::other for a code they do not name.
template <typename Code>
Cause causeOf(Code code, std::initializer_list<CodesOf<Code>> causes)
{
    for (const CodesOf<Code>& told : causes)
        for (const Code known : told.codes)
            if (known == code)
                return told.cause;
    return Cause::other;
}

} // namespace Velarin::SystemDisk
