// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velarin::Testing {

class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return root; }
#ifdef _WIN32
    static constexpr char separator = '\\';
#else
    static constexpr char separator = '/';
#endif

    // The path of `name` in the directory, with the system's separator.
    std::string file(const std::string& name) const { return root + separator + name; }

    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;
    // Names of the entries in `directory`, sorted.
    static std::vector<std::string> entriesOf(const std::string& directory);

    static bool isEmpty(const std::string& directory);

private:
    std::string root;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace Velarin::Testing
