/*
 * Finds the directory part of a path by its text alone.
 */
#include "Disk.h"

namespace Velarin {

Disk::~Disk() = default;

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    // A bare "a.bin" lies in the current directory.
    if (slash == std::string::npos)
        return ".";
    // "/a.bin" keeps its slash, while "d/a.bin" gives "d".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace Velarin
