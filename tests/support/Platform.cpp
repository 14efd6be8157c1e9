/*
 * Gives the tests one set of calls for paths, links, named pipes and the system's error words,
 * with a Windows or a POSIX body chosen at compile time. On Windows, UTF-8 text passes through
 * widePath() on its way to the wide-character calls, and error words are converted back to UTF-8.
 * A link, pipe or held file that cannot be had raises an exception.
 */
#include "support/Platform.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace Velarin::Testing {

#ifdef _WIN32

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(widePath(utf8)); }

void makeLink(const std::string& target, const std::string& link)
{
    std::filesystem::create_hard_link(fsPath(target), fsPath(link));
}

void makeNamedPipe(const std::string&) { throw std::logic_error(noNamedPipesOnWindows); }

FileHeldOpen::FileHeldOpen(const std::string& path)
    : handle(CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr))
{
    // A file that does not exist fails here too, as OPEN_EXISTING creates none. Throwing from the
    // constructor means the destructor does not run, so an invalid handle is never closed.
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot hold " + path + " open: error " + std::to_string(GetLastError()));
}

FileHeldOpen::~FileHeldOpen() { CloseHandle(handle); }

std::wstring widePath(const std::string& utf8)
{
    // The first call only measures. As the length is passed in, no terminator is counted, and the
    // string gets exactly the converted characters; an empty input gives an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string systemWords(SystemError error)
{
    DWORD code = ERROR_FILE_NOT_FOUND;
    switch (error) {
    case SystemError::fileNotFound: code = ERROR_FILE_NOT_FOUND; break;
    case SystemError::pathNotFound: code = ERROR_PATH_NOT_FOUND; break;
    case SystemError::sharingViolation: code = ERROR_SHARING_VIOLATION; break;
    }
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0, text, sizeof text / sizeof text[0], nullptr);
    // One UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair needs four for its
    // two units, so this room suffices. The string is then cut to the length really written.
    std::string words(static_cast<std::size_t>(length) * 3, '\0');
    words.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length),
                                                              words.data(), static_cast<int>(words.size()),
                                                              nullptr, nullptr)));
    // A message ending in a full stop, a carriage return and a line feed loses all three.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
        words.pop_back();
    return words;
}

#else

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(utf8); }

void makeLink(const std::string& target, const std::string& link)
{
    // A relative target is resolved from the folder of the link, not from the working directory.
    std::filesystem::create_symlink(target, link);
}

void makeNamedPipe(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the named pipe " + path + ": " + std::strerror(errno));
}

std::string systemWords(SystemError error)
{
    switch (error) {
    // POSIX reports a missing file and a missing folder on the path with the same error, so both
    // share one text.
    case SystemError::fileNotFound:
    case SystemError::pathNotFound:
        return std::strerror(ENOENT);
    case SystemError::sharingViolation:
        return std::strerror(EBUSY);
    }
    return std::string();
}

#endif

} // namespace Velarin::Testing
