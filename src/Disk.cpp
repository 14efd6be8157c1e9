#include "Disk.h"

#include <cstring>

namespace Velarin {

Disk::~Disk() = default;

namespace {

// What ends a folder's name in a path: on Windows either slash; elsewhere a
// backslash is a character of a name like any other.
#ifdef _WIN32
constexpr char separator = '\\';
constexpr const char* separators = "/\\";
#else
constexpr char separator = '/';
constexpr const char* separators = "/";
#endif

} // namespace

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of(separators);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string pathIn(const std::string& folder, const std::string& name)
{
    const bool separated = !folder.empty() && std::strchr(separators, folder.back()) != nullptr;
    return separated ? folder + name : folder + separator + name;
}

} // namespace Velarin
