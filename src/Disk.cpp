#include "Disk.h"

#include <cstring>

namespace Velarin {

Disk::~Disk() = default;

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of(folderSeparators);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string pathIn(const std::string& folder, const std::string& name)
{
    const bool separated = !folder.empty() && std::strchr(folderSeparators, folder.back()) != nullptr;
    return separated ? folder + name : folder + folderSeparator + name;
}

} // namespace Velarin
