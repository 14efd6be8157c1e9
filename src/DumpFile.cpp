#include "DumpFile.h"

#ifdef _WIN32
#include <filesystem>
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Velarin::DumpFile {

namespace {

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

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Names the new file beside `target`; the serial keeps names apart within a run.
std::string siblingName(const std::string& target, unsigned long processId)
{
    static unsigned serial = 0;
    return target + ".velarin-" + std::to_string(processId) + "-" + std::to_string(serial++);
}

#ifdef _WIN32

unsigned long processId() { return GetCurrentProcessId(); }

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

const char* const notUtf8 = "the path is not valid UTF-8";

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

bool isDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE handleOf(FileOperations::Handle file) { return reinterpret_cast<HANDLE>(file); }

class SystemOperations : public FileOperations {
public:
    // Windows programs write to a link's target themselves when they open it;
    // the rename replaces the name the user chose.
    std::string resolveLinks(const std::string& path, std::string& target) override
    {
        target = path;
        return std::string();
    }

    std::string checkReplaceable(const std::string& target) override
    {
        const std::wstring wide = widen(target);
        if (wide.empty())
            return failed("create", notUtf8);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return std::string();
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return isADirectory;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return failed("write", "Permission denied (the file is read-only)");
        return std::string();
    }

    std::string create(const std::string& path, const std::string&, Handle& file, bool& nameTaken) override
    {
        const std::wstring wide = widen(path);
        if (wide.empty())
            return failed("create", notUtf8);
        const HANDLE created =
            CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        nameTaken = created == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
        if (created == INVALID_HANDLE_VALUE)
            return nameTaken ? std::string() : failed("create", systemError());
        file = reinterpret_cast<Handle>(created);
        return std::string();
    }

    std::string write(Handle file, const std::uint8_t* data, std::size_t size) override
    {
        while (size > 0) {
            DWORD put = 0;
            const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
            if (!WriteFile(handleOf(file), data, wanted, &put, nullptr))
                return failed("write", systemError());
            if (put == 0)
                return failed("write", "the system took no bytes");
            data += put;
            size -= put;
        }
        return std::string();
    }

    std::string sync(Handle file) override
    {
        return FlushFileBuffers(handleOf(file)) ? std::string() : failed("sync", systemError());
    }

    std::string close(Handle file) override
    {
        return CloseHandle(handleOf(file)) ? std::string() : failed("close", systemError());
    }

    std::string rename(const std::string& from, const std::string& to) override
    {
        const std::wstring source = widen(from);
        const std::wstring target = widen(to);
        if (source.empty() || target.empty())
            return failed("replace it", notUtf8);
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? std::string()
                   : failed("replace it", systemError());
    }

    // MOVEFILE_WRITE_THROUGH has made the rename durable already.
    std::string syncDirectory(const std::string&) override { return std::string(); }

    void remove(const std::string& path) override { DeleteFileW(widen(path).c_str()); }
};

#else

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

// "cannot write: No space left on device", from errno.
std::string failedWithErrno(const char* step)
{
    return failed(step, std::strerror(errno));
}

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

// As the kernel allows in one path.
constexpr int linkLevels = 40;

class SystemOperations : public FileOperations {
public:
    std::string resolveLinks(const std::string& path, std::string& target) override
    {
        target = path;
        for (int level = 0; level < linkLevels; ++level) {
            struct stat status;
            if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
                return std::string();
            char link[PATH_MAX];
            const ssize_t length = ::readlink(target.c_str(), link, sizeof link);
            if (length < 0)
                return failedWithErrno("follow the link");
            if (static_cast<std::size_t>(length) == sizeof link)
                return failed("follow the link", "its target is too long");
            const std::string next(link, static_cast<std::size_t>(length));
            target = next.front() == '/' ? next : directoryOf(target) + "/" + next;
        }
        return failed("follow the link", std::strerror(ELOOP));
    }

    std::string checkReplaceable(const std::string& target) override
    {
        struct stat status;
        if (::stat(target.c_str(), &status) != 0)
            return std::string();
        if (S_ISDIR(status.st_mode))
            return isADirectory;
        // The rename would replace a file the user may not write, where the
        // plain write it stands in for would fail.
        if (::access(target.c_str(), W_OK) != 0)
            return failedWithErrno("write");
        return std::string();
    }

    std::string create(const std::string& path, const std::string& permissionsOf, Handle& file,
                       bool& nameTaken) override
    {
        struct stat existing;
        const bool keepPermissions = ::stat(permissionsOf.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        nameTaken = fd < 0 && errno == EEXIST;
        if (fd < 0)
            return nameTaken ? std::string() : failedWithErrno("create");
        if (keepPermissions && ::fchmod(fd, existing.st_mode & 07777) != 0) {
            const std::string failure = failedWithErrno("keep the file's permissions");
            ::close(fd);
            ::unlink(path.c_str());
            return failure;
        }
        file = fd;
        return std::string();
    }

    std::string write(Handle file, const std::uint8_t* data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t put = ::write(static_cast<int>(file), data, size);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return failedWithErrno("write");
            if (put == 0)
                return failed("write", "the system took no bytes");
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return std::string();
    }

    std::string sync(Handle file) override
    {
        return ::fsync(static_cast<int>(file)) == 0 ? std::string() : failedWithErrno("sync");
    }

    std::string close(Handle file) override
    {
        return ::close(static_cast<int>(file)) == 0 ? std::string() : failedWithErrno("close");
    }

    std::string rename(const std::string& from, const std::string& to) override
    {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : failedWithErrno("replace it");
    }

    // File systems that cannot sync a directory say so with EINVAL; the
    // rename itself has happened then.
    std::string syncDirectory(const std::string& directory) override
    {
        FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.isOpen() && (::fsync(dir.get()) == 0 || errno == EINVAL))
            return std::string();
        return failedWithErrno("sync its folder");
    }

    void remove(const std::string& path) override { ::unlink(path.c_str()); }
};

#endif

} // namespace

FileOperations::~FileOperations() = default;

FileOperations& systemOperations()
{
    static SystemOperations operations;
    return operations;
}

std::string replace(const std::string& path, const std::uint8_t* data, std::size_t size, FileOperations& operations)
{
    std::string target;
    std::string failure = operations.resolveLinks(path, target);
    if (failure.empty())
        failure = operations.checkReplaceable(target);
    if (!failure.empty())
        return failure;

    std::string temporary;
    FileOperations::Handle file = 0;
    bool created = false;
    for (int attempt = 0; attempt < siblingAttempts && !created && failure.empty(); ++attempt) {
        temporary = siblingName(target, processId());
        bool nameTaken = false;
        failure = operations.create(temporary, target, file, nameTaken);
        created = failure.empty() && !nameTaken;
    }
    if (!failure.empty())
        return failure;
    if (!created)
        return failed("create", "no free name for a new file beside it");

    failure = operations.write(file, data, size);
    if (failure.empty())
        failure = operations.sync(file);
    if (!failure.empty()) {
        operations.close(file);
    } else {
        failure = operations.close(file);
    }
    if (failure.empty())
        failure = operations.rename(temporary, target);
    if (!failure.empty()) {
        operations.remove(temporary);
        return failure;
    }
    failure = operations.syncDirectory(directoryOf(target));
    return failure.empty() ? failure : "the new file is in place, but " + failure;
}

bool sameFile(const std::string& first, const std::string& second)
{
#ifdef _WIN32
    std::error_code error;
    const std::wstring a = widen(first);
    const std::wstring b = widen(second);
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error);
#else
    struct stat a;
    struct stat b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
#endif
}

ReadOutcome readPrefix(const std::string& path, std::uint8_t* data, std::size_t size)
{
#ifdef _WIN32
    const std::wstring wide = widen(path);
    if (wide.empty())
        return {failed("open", notUtf8)};
    if (isDirectory(wide))
        return {isADirectory};
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {failed("open", systemError())};
    LARGE_INTEGER fileSize;
    ReadOutcome outcome;
    if (!GetFileSizeEx(file, &fileSize)) {
        outcome.failure = failed("read", systemError());
    } else if ((outcome.fileSize = static_cast<std::uint64_t>(fileSize.QuadPart)) >= size) {
        while (size > 0 && outcome.failure.empty()) {
            DWORD got = 0;
            const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
            if (!ReadFile(file, data, wanted, &got, nullptr))
                outcome.failure = failed("read", systemError());
            else if (got == 0)
                outcome.failure = endedEarly(size);
            data += got;
            size -= got;
        }
    }
    if (!CloseHandle(file) && outcome.failure.empty())
        outcome.failure = failed("close", systemError());
    return outcome;
#else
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
#endif
}

} // namespace Velarin::DumpFile
