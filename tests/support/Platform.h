// What differs between the systems the tests run on: a test that cannot
// hold on Windows is skipped there with its reason, and the system's own
// words for a failure are the ones Velarin prints on that system.
#pragma once

#include <filesystem>
#include <string>

namespace Velarin::Testing {

#ifdef _WIN32
inline constexpr bool onWindows = true;
#else
inline constexpr bool onWindows = false;
#endif

// Skips the rest of a test on Windows, with the reason it cannot hold there.
#define VELARIN_SKIP_ON_WINDOWS(reason)                                                                              \
    do {                                                                                                             \
        if (::Velarin::Testing::onWindows)                                                                           \
            GTEST_SKIP() << (reason);                                                                                \
    } while (false)

// Why a test cannot hold on Windows.
inline const char* const noNamedPipesOnWindows = "Windows keeps no named pipes in its folders";
inline const char* const noFileSizeLimitOnWindows =
    "Windows has no limit on the size of a program's files to stand for a full disk";

// A path given as UTF-8, as the tests and Velarin hold paths.
std::filesystem::path fsPath(const std::string& utf8);

// A second name `link` for the existing file `target`: a symbolic link, or
// on Windows, where making one takes a privilege, a hard link.
void makeLink(const std::string& target, const std::string& link);

// A named pipe (FIFO) at `path`; a logic error on Windows, which has none.
void makeNamedPipe(const std::string& path);

#ifdef _WIN32
std::wstring widePath(const std::string& utf8);

// Holds a file open for reading and writing and lets no other program open
// it, as long as it lives.
class FileHeldOpen {
public:
    explicit FileHeldOpen(const std::string& path);
    ~FileHeldOpen();
    FileHeldOpen(const FileHeldOpen&) = delete;
    FileHeldOpen& operator=(const FileHeldOpen&) = delete;

private:
    void* handle;
};
#endif

// Failures whose words come from the system.
enum class SystemError {
    fileNotFound, // a file that does not exist, in a folder that does
    pathNotFound, // a folder on the path does not exist
    sharingViolation, // another program holds the file (Windows)
};

// The system's words for `error` as Velarin prints them after "cannot
// open: ": strerror's on POSIX, FormatMessage's on Windows, without the
// final full stop.
std::string systemWords(SystemError error);

} // namespace Velarin::Testing
