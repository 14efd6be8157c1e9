/*
 * Gives a test its own directory and reads and writes whole files as bytes. The path is kept as a
 * UTF-8 string and goes through fsPath before each file system call. Failed reads and writes
 * throw, whereas errors while removing the directory are ignored.
 */
#include "TempDirectory.h"

#include "support/Platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace Velarin::Testing {

TempDirectory::TempDirectory()
{
    // One generator serves all instances and is seeded once per process, so successive directories
    // draw successive names.
    static std::mt19937_64 names{std::random_device{}()};
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = parent / ("velarin-test-" + std::to_string(names() % 1000000000));
        // False means that the directory already exists, and another name is drawn; other failures
        // throw filesystem_error.
        if (std::filesystem::create_directory(candidate)) {
            root = candidate.u8string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDirectory::~TempDirectory()
{
    // With an error_code, remove_all does not report a failed removal by throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(root), ignored);
}

std::vector<std::string> TempDirectory::entries() const
{
    return entriesOf(root);
}

std::vector<std::string> TempDirectory::entriesOf(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(directory)))
        names.push_back(entry.path().filename().u8string());
    // directory_iterator gives no particular order, so sorting lets tests compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

bool TempDirectory::isEmpty(const std::string& directory)
{
    return std::filesystem::is_empty(fsPath(directory));
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(fsPath(path), std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // The stream was opened at its end, so tellg gives the size; it must be rewound before
    // reading.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace Velarin::Testing
