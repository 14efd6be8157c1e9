#include "DumpFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Velarin::DumpFile {

namespace {

// Names the new file beside `target`; the serial keeps names apart within a run.
std::string siblingName(const std::string& target, unsigned long processId)
{
    static unsigned serial = 0;
    return target + ".velarin-" + std::to_string(processId) + "-" + std::to_string(serial++);
}

constexpr int siblingAttempts = 100;

const char* const isADirectory = "is a directory";

// "cannot open: No such file or directory".
std::string failed(const char* step, const std::string& cause)
{
    return std::string("cannot ") + step + ": " + cause;
}

// A read that ended before the file's size said it would.
std::string endedEarly(std::size_t missing)
{
    return "cannot read: the file ended " + std::to_string(missing) + " bytes early";
}

#ifdef _WIN32

std::wstring widen(const std::string& path)
{
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                        length);
    return wide;
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (isOpen())
            CloseHandle(handle);
    }

    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle; }

    bool close()
    {
        const bool closed = CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle;
};

constexpr DWORD largestTransfer = 1u << 30;

// The system's words for the last error, as UTF-8 without the final full stop.
std::string systemError()
{
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
    }
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(code) : message;
}

} // namespace

ReadOutcome readPrefix(const std::string& path, std::uint8_t* data, std::size_t size)
{
    const std::wstring wide = widen(path);
    if (wide.empty())
        return {"cannot open: the path is not valid UTF-8"};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {isADirectory};
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.isOpen())
        return {failed("open", systemError())};
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file.get(), &fileSize))
        return {failed("read", systemError())};
    ReadOutcome outcome{"", static_cast<std::uint64_t>(fileSize.QuadPart)};
    if (outcome.fileSize < size)
        return outcome;
    while (size > 0) {
        DWORD got = 0;
        const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
        if (!ReadFile(file.get(), data, wanted, &got, nullptr))
            return {failed("read", systemError()), outcome.fileSize};
        if (got == 0)
            return {endedEarly(size), outcome.fileSize};
        data += got;
        size -= got;
    }
    if (!file.close())
        outcome.failure = failed("close", systemError());
    return outcome;
}

std::string replace(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const std::wstring target = widen(path);
    if (target.empty())
        return "cannot create: the path is not valid UTF-8";
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return isADirectory;
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < siblingAttempts && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = widen(siblingName(path, GetCurrentProcessId()));
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return failed("create", systemError());
    }
    Handle file(created);
    if (!file.isOpen())
        return failed("create", "no free name for a new file beside it");
    std::string failure;
    while (failure.empty() && size > 0) {
        DWORD put = 0;
        const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
        if (!WriteFile(file.get(), data, wanted, &put, nullptr) || put == 0)
            failure = failed("write", systemError());
        data += put;
        size -= put;
    }
    if (failure.empty() && !FlushFileBuffers(file.get()))
        failure = failed("sync", systemError());
    if (failure.empty() && !file.close())
        failure = failed("close", systemError());
    if (failure.empty() &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failure = failed("replace it", systemError());
    if (!failure.empty()) {
        if (file.isOpen())
            file.close();
        DeleteFileW(temporary.c_str());
    }
    return failure;
}

#else

// An open file descriptor, closed when it goes out of scope unless closed
// explicitly first (where a failing close must be seen).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool isOpen() const { return fd >= 0; }
    int get() const { return fd; }

    bool close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "cannot write: No space left on device", from errno.
std::string failedWithErrno(const char* step)
{
    return failed(step, std::strerror(errno));
}

// Creates the new file beside `target`, with the target's permissions when
// it replaces a regular file. On failure `failure` says why.
int createSibling(const std::string& target, std::string& created, std::string& failure)
{
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        failure = isADirectory;
        return -1;
    }
    const bool replacesFile = exists && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        created = siblingName(target, static_cast<unsigned long>(::getpid()));
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 && replacesFile && ::fchmod(fd, existing.st_mode & 07777) != 0) {
            failure = failedWithErrno("keep the file's permissions");
            ::close(fd);
            ::unlink(created.c_str());
            return -1;
        }
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            failure = failedWithErrno("create");
            return -1;
        }
    }
    failure = failed("create", "no free name for a new file beside it");
    return -1;
}

// Makes a finished rename durable. File systems that cannot sync a
// directory say so with EINVAL; the rename itself has happened then.
std::string syncDirectory(const std::string& directory)
{
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen() && (::fsync(dir.get()) == 0 || errno == EINVAL))
        return std::string();
    return "the new file is in place, but " + failedWithErrno("sync its folder");
}

} // namespace

ReadOutcome readPrefix(const std::string& path, std::uint8_t* data, std::size_t size)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return {failedWithErrno("open")};
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return {failedWithErrno("read")};
    if (S_ISDIR(status.st_mode))
        return {isADirectory};
    ReadOutcome outcome{"", static_cast<std::uint64_t>(status.st_size)};
    // A device or pipe has no size of its own: read it and see.
    if (S_ISREG(status.st_mode) && outcome.fileSize < size)
        return outcome;
    while (size > 0) {
        const ssize_t got = ::read(file.get(), data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {failedWithErrno("read"), outcome.fileSize};
        if (got == 0)
            return {endedEarly(size), outcome.fileSize};
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    if (!file.close())
        outcome.failure = failedWithErrno("close");
    return outcome;
}

std::string replace(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::string temporary;
    std::string failure;
    FileDescriptor file(createSibling(path, temporary, failure));
    if (!file.isOpen())
        return failure;
    while (failure.empty() && size > 0) {
        const ssize_t put = ::write(file.get(), data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            failure = failedWithErrno("write");
        } else if (put == 0) {
            failure = failed("write", "the system took no bytes");
        } else {
            data += put;
            size -= static_cast<std::size_t>(put);
        }
    }
    if (failure.empty() && ::fsync(file.get()) != 0)
        failure = failedWithErrno("sync");
    if (failure.empty() && !file.close())
        failure = failedWithErrno("close");
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = failedWithErrno("replace it");
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return failure;
    }
    return syncDirectory(directoryOf(path));
}

#endif

} // namespace Velarin::DumpFile
