#include "DumpFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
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

} // namespace

bool readPrefix(const std::string& path, std::uint8_t* data, std::size_t size)
{
    const std::wstring wide = widen(path);
    Handle file(wide.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.isOpen())
        return false;
    while (size > 0) {
        DWORD got = 0;
        const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
        if (!ReadFile(file.get(), data, wanted, &got, nullptr) || got == 0)
            return false;
        data += got;
        size -= got;
    }
    return file.close();
}

bool replace(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const std::wstring target = widen(path);
    if (target.empty())
        return false;
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < siblingAttempts && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = widen(siblingName(path, GetCurrentProcessId()));
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    Handle file(created);
    if (!file.isOpen())
        return false;
    bool written = true;
    while (written && size > 0) {
        DWORD put = 0;
        const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
        written = WriteFile(file.get(), data, wanted, &put, nullptr) && put > 0;
        data += put;
        size -= put;
    }
    written = written && FlushFileBuffers(file.get()) && file.close() &&
              MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!written) {
        if (file.isOpen())
            file.close();
        DeleteFileW(temporary.c_str());
    }
    return written;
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

// Creates the new file beside `target`, with the target's permissions when
// it replaces a regular file.
int createSibling(const std::string& target, std::string& created)
{
    struct stat existing;
    const bool replacesFile = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        created = siblingName(target, static_cast<unsigned long>(::getpid()));
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 && replacesFile && ::fchmod(fd, existing.st_mode & 07777) != 0) {
            ::close(fd);
            ::unlink(created.c_str());
            return -1;
        }
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Makes a finished rename durable. File systems that cannot sync a
// directory say so with EINVAL; the rename itself has happened then.
bool syncDirectory(const std::string& directory)
{
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.isOpen() && (::fsync(dir.get()) == 0 || errno == EINVAL);
}

} // namespace

bool readPrefix(const std::string& path, std::uint8_t* data, std::size_t size)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    while (size > 0) {
        const ssize_t got = ::read(file.get(), data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return file.close();
}

bool replace(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::string temporary;
    FileDescriptor file(createSibling(path, temporary));
    if (!file.isOpen())
        return false;
    bool written = true;
    while (written && size > 0) {
        const ssize_t put = ::write(file.get(), data, size);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        if (written) {
            data += put;
            size -= static_cast<std::size_t>(put);
        }
    }
    written = written && ::fsync(file.get()) == 0 && file.close() && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    return syncDirectory(directoryOf(path));
}

#endif

} // namespace Velarin::DumpFile
