#include "DumpFile.h"

#ifdef _WIN32
#include <algorithm>
#include <cctype>
#include <cstring>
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

const Status isADirectory = Status::failure("is a directory", Cause::isDirectory);

// Where unnamed files cannot be made, which only some systems say.
[[maybe_unused]] const char* const noUnnamedFiles = "the system makes no files without a name";

constexpr std::size_t tailChunk = std::size_t{1} << 16;

// "cannot open: No such file or directory".
Status failed(const char* step, const std::string& words, Cause cause = Cause::other)
{
    return Status::failure(std::string("cannot ") + step + ": " + words, cause);
}

// The names a kept copy of `path` may take, in the order they are tried.
std::string keptName(const std::string& path, int attempt)
{
    return path + ".orig" + (attempt == 0 ? "" : "." + std::to_string(attempt));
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

Cause causeOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return Cause::notFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return Cause::notPermitted;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Cause::noSpace;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Cause::inUse;
    case ERROR_FILE_EXISTS:
        return Cause::nameTaken;
    case ERROR_INVALID_NAME:
        return Cause::badName;
    default:
        return Cause::other;
    }
}

// "cannot open: " and the system's words for the last error, as UTF-8
// without the final full stop.
Status failedWithLastError(const char* step)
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
    if (message.empty())
        message = "system error " + std::to_string(code);
    const Cause cause = causeOf(code);
    // Some systems' words ("Sharing violation") do not say who holds it.
    if (cause == Cause::inUse)
        message += " (another program is using the file)";
    return failed(step, message, cause);
}

bool isDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE handleOf(FileOperations::Handle file) { return reinterpret_cast<HANDLE>(file); }

// Why Windows would not give a file the last name of `path`, if it would
// not: a device's name, which opens the device whatever the extension; a
// character it keeps for paths, streams and patterns; or a dot or space at
// the end, which it drops, so that another file than the one named would be
// written.
std::optional<std::string> refusedName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    // "C:name" names a file in drive C's current folder.
    const bool onDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    if (name.size() == path.size() && onDrive)
        name.erase(0, 2);
    if (name.empty())
        return std::nullopt;
    if (name.back() == '.' || name.back() == ' ')
        return std::string("the name ends in a ") + (name.back() == '.' ? "dot" : "space") +
               ", which Windows drops from file names";
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            return std::string("the name holds a control character, which Windows does not allow");
        if (std::strchr("<>:\"|?*", c) != nullptr)
            return std::string("the name holds '") + c + "', which Windows does not allow in file names";
    }
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    const bool numbered = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                          std::isdigit(static_cast<unsigned char>(stem[3]));
    if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return stem + " is the name of a device on Windows, whatever follows its dot";
    return std::nullopt;
}

class SystemOperations : public FileOperations {
public:
    // Windows programs write to a link's target themselves when they open it;
    // the rename replaces the name the user chose.
    Result<std::string> resolveLinks(const std::string& path) override { return path; }

    Status checkReplaceable(const std::string& target) override
    {
        const std::wstring wide = widen(target);
        if (wide.empty())
            return failed("create", notUtf8);
        if (const std::optional<std::string> refused = refusedName(target))
            return failed("create", *refused, Cause::badName);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Status::success();
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return isADirectory;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return failed("write", "Permission denied (the file is read-only)", Cause::notPermitted);
        return Status::success();
    }

    // An existing `path` fails with ERROR_FILE_EXISTS, whose cause is Cause::nameTaken.
    Result<Handle> create(const std::string& path, const std::string&) override
    {
        const std::wstring wide = widen(path);
        if (wide.empty())
            return failed("create", notUtf8);
        const HANDLE created =
            CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE)
            return failedWithLastError("create");
        return reinterpret_cast<Handle>(created);
    }

    // Windows has no files without a name: the plain replace serves there.
    Result<Handle> createUnnamed(const std::string&, const std::string&) override
    {
        return failed("create", noUnnamedFiles);
    }

    Status name(Handle, const std::string&) override
    {
        return failed("name the new file", noUnnamedFiles);
    }

    Status write(Handle file, const std::uint8_t* data, std::size_t size) override
    {
        while (size > 0) {
            DWORD put = 0;
            const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
            if (!WriteFile(handleOf(file), data, wanted, &put, nullptr))
                return failedWithLastError("write");
            if (put == 0)
                return failed("write", "the system took no bytes");
            data += put;
            size -= put;
        }
        return Status::success();
    }

    Status sync(Handle file) override
    {
        return FlushFileBuffers(handleOf(file)) ? Status::success() : failedWithLastError("sync");
    }

    Status close(Handle file) override
    {
        return CloseHandle(handleOf(file)) ? Status::success() : failedWithLastError("close");
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        const std::wstring source = widen(from);
        const std::wstring target = widen(to);
        if (source.empty() || target.empty())
            return failed("replace it", notUtf8);
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Status::success();
        const Status refused = failedWithLastError("replace it");
        // Windows refuses to replace a file that another program holds open
        // as it refuses a read-only one; only asking for the right to delete
        // it tells the two apart.
        if (refused.cause() == Cause::notPermitted) {
            const HANDLE held = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                        FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
                return failedWithLastError("replace it");
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
        }
        return refused;
    }

    // MOVEFILE_WRITE_THROUGH has made the rename durable already.
    Status syncDirectory(const std::string&) override { return Status::success(); }

    void remove(const std::string& path) override { DeleteFileW(widen(path).c_str()); }
};

#else

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

// The bytes are handed over in pieces, and the disk starts on each piece
// while the next is copied, rather than on all of them at the sync.
constexpr std::size_t writePiece = std::size_t{2} << 20;

Cause causeOf(int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return Cause::notFound;
    case EISDIR:
        return Cause::isDirectory;
    case EACCES:
    case EPERM:
    case EROFS:
        return Cause::notPermitted;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return Cause::noSpace;
    case ETXTBSY:
    case EBUSY:
        return Cause::inUse;
    case EEXIST:
        return Cause::nameTaken;
    default:
        return Cause::other;
    }
}

// "cannot write: No space left on device", from errno.
Status failedWithErrno(const char* step)
{
    const int code = errno;
    return failed(step, std::strerror(code), causeOf(code));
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

// The permissions of the file at `path` when it is a regular file, which
// the file that replaces it keeps.
std::optional<mode_t> regularFilePermissions(const std::string& path)
{
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return std::nullopt;
}

// Gives the file just created as `fd` the permissions to keep, if any; the
// file is closed when that fails.
Status keepPermissions(int fd, std::optional<mode_t> permissions)
{
    if (!permissions || ::fchmod(fd, *permissions) == 0)
        return Status::success();
    const Status failure = failedWithErrno("keep the file's permissions");
    ::close(fd);
    return failure;
}

class SystemOperations : public FileOperations {
public:
    Result<std::string> resolveLinks(const std::string& path) override
    {
        std::string target = path;
        for (int level = 0; level < linkLevels; ++level) {
            struct stat status;
            if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
                return target;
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

    Status checkReplaceable(const std::string& target) override
    {
        struct stat status;
        if (::stat(target.c_str(), &status) != 0)
            return Status::success();
        if (S_ISDIR(status.st_mode))
            return isADirectory;
        // A rename would put a plain file where /dev/null or a named pipe was.
        if (!S_ISREG(status.st_mode))
            return Status::failure("is not a regular file but a device, a pipe or a socket", Cause::notAFile);
        // The rename would replace a file the user may not write, where the
        // plain write it stands in for would fail.
        if (::access(target.c_str(), W_OK) != 0)
            return failedWithErrno("write");
        return Status::success();
    }

    // An existing `path` fails with EEXIST, whose cause is Cause::nameTaken.
    Result<Handle> create(const std::string& path, const std::string& permissionsOf) override
    {
        const std::optional<mode_t> permissions = regularFilePermissions(permissionsOf);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return failedWithErrno("create");
        const Status kept = keepPermissions(fd, permissions);
        if (!kept.ok()) {
            ::unlink(path.c_str());
            return kept;
        }
        return fd;
    }

    Result<Handle> createUnnamed(const std::string& directory, const std::string& permissionsOf) override
    {
#ifdef O_TMPFILE
        const std::optional<mode_t> permissions = regularFilePermissions(permissionsOf);
        const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            return failedWithErrno("create");
        const Status kept = keepPermissions(fd, permissions);
        if (!kept.ok())
            return kept;
        return fd;
#else
        static_cast<void>(directory);
        static_cast<void>(permissionsOf);
        return failed("create", noUnnamedFiles);
#endif
    }

    // Naming a descriptor itself takes a privilege; naming its entry under
    // /proc does not.
    Status name(Handle file, const std::string& path) override
    {
        const std::string entry = "/proc/self/fd/" + std::to_string(file);
        return ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? Status::success()
                   : failedWithErrno("name the new file");
    }

    Status write(Handle file, const std::uint8_t* data, std::size_t size) override
    {
        const int descriptor = static_cast<int>(file);
        while (size > 0) {
            const ssize_t put = ::write(descriptor, data, size < writePiece ? size : writePiece);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return failedWithErrno("write");
            if (put == 0)
                return failed("write", "the system took no bytes");
            data += put;
            size -= static_cast<std::size_t>(put);
#ifdef SYNC_FILE_RANGE_WRITE
            // Only a start, from the file's beginning to its end: the sync
            // makes the bytes durable and reports what fails.
            static_cast<void>(::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE));
#endif
        }
        return Status::success();
    }

    Status sync(Handle file) override
    {
        return ::fsync(static_cast<int>(file)) == 0 ? Status::success() : failedWithErrno("sync");
    }

    Status close(Handle file) override
    {
        return ::close(static_cast<int>(file)) == 0 ? Status::success() : failedWithErrno("close");
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        return ::rename(from.c_str(), to.c_str()) == 0 ? Status::success() : failedWithErrno("replace it");
    }

    // File systems that cannot sync a directory say so with EINVAL; the
    // rename itself has happened then.
    Status syncDirectory(const std::string& directory) override
    {
        FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.isOpen() && (::fsync(dir.get()) == 0 || errno == EINVAL))
            return Status::success();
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

namespace {

// Writes all bytes to a file just created, syncs and closes it; the file is
// closed whatever fails.
Status writeAndClose(FileOperations& operations, FileOperations::Handle file, const std::uint8_t* data,
                     std::size_t size)
{
    Status status = operations.write(file, data, size);
    if (status.ok())
        status = operations.sync(file);
    if (!status.ok()) {
        // The failure that came first is the one to tell.
        static_cast<void>(operations.close(file));
        return status;
    }
    return operations.close(file);
}

// Writes all bytes to a new file under the first name `nameFor(attempt)`
// gives that no file has taken, synced and closed, and yields that name; on
// failure nothing is left.
template <typename NameFor>
Result<std::string> writeNewFile(FileOperations& operations, NameFor nameFor, const std::string& permissionsOf,
                                 const std::uint8_t* data, std::size_t size, const char* noFreeName)
{
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        const std::string name = nameFor(attempt);
        const Result<FileOperations::Handle> file = operations.create(name, permissionsOf);
        if (!file.ok() && file.status().cause() == Cause::nameTaken)
            continue;
        if (!file.ok())
            return file.status();
        const Status written = writeAndClose(operations, file.value(), data, size);
        if (!written.ok()) {
            operations.remove(name);
            return written;
        }
        return name;
    }
    return failed("create", noFreeName);
}

// The file that writing to `path` replaces, where its links end, once it
// is known that a new file may take its place.
Result<std::string> replaceableTarget(FileOperations& operations, const std::string& path)
{
    const Result<std::string> target = operations.resolveLinks(path);
    if (!target.ok())
        return target;
    const Status replaceable = operations.checkReplaceable(target.value());
    if (!replaceable.ok())
        return replaceable;
    return target;
}

const char* const noFreeSiblingName = "no free name for a new file beside it";

// The names a new file beside `target` may take, in the order they are tried.
auto siblingNames(const std::string& target)
{
    return [&target](int) { return siblingName(target, processId()); };
}

// Renames the new file `temporary` over `target` and makes that durable;
// the new file is removed when the rename fails.
Status putInPlace(FileOperations& operations, const std::string& temporary, const std::string& target)
{
    const Status renamed = operations.rename(temporary, target);
    if (!renamed.ok()) {
        operations.remove(temporary);
        return renamed;
    }
    const Status synced = operations.syncDirectory(directoryOf(target));
    if (!synced.ok())
        return Status::failureInPlace("the new file is in place, but " + synced.message(), synced.cause());
    return Status::success();
}

// Writes and syncs the bytes into a new file without a name in `directory`
// and yields it open; nothing where the system cannot make one or a step
// fails, the file then closed and gone.
std::optional<FileOperations::Handle> writeUnnamed(FileOperations& operations, const std::string& directory,
                                                   const std::string& permissionsOf, const std::uint8_t* data,
                                                   std::size_t size)
{
    const Result<FileOperations::Handle> file = operations.createUnnamed(directory, permissionsOf);
    if (!file.ok())
        return std::nullopt;
    if (!operations.write(file.value(), data, size).ok() || !operations.sync(file.value()).ok()) {
        static_cast<void>(operations.close(file.value()));
        return std::nullopt;
    }
    return file.value();
}

// Gives the unnamed `file` the first name `nameFor(attempt)` gives that no
// file has taken, closes it and yields the name, or the failure to tell.
// Yields nothing where it cannot be named at all, as on a system without
// /proc: the file is closed and gone then, for the caller to write the
// bytes again the plain way.
template <typename NameFor>
std::optional<Result<std::string>> nameAndClose(FileOperations& operations, FileOperations::Handle file,
                                                NameFor nameFor, const char* noFreeName)
{
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        const std::string name = nameFor(attempt);
        const Status named = operations.name(file, name);
        if (!named.ok() && named.cause() == Cause::nameTaken)
            continue;
        if (!named.ok()) {
            static_cast<void>(operations.close(file));
            return std::nullopt;
        }
        const Status closed = operations.close(file);
        if (!closed.ok()) {
            operations.remove(name);
            return Result<std::string>(closed);
        }
        return Result<std::string>(name);
    }
    static_cast<void>(operations.close(file));
    return Result<std::string>(failed("create", noFreeName));
}

} // namespace

Status replace(const std::string& path, const std::uint8_t* data, std::size_t size, FileOperations& operations)
{
    const Result<std::string> target = replaceableTarget(operations, path);
    if (!target.ok())
        return target.status();
    const Result<std::string> temporary =
        writeNewFile(operations, siblingNames(target.value()), target.value(), data, size, noFreeSiblingName);
    if (!temporary.ok())
        return temporary.status();
    return putInPlace(operations, temporary.value(), target.value());
}

StagedReplace::StagedReplace(const std::string& path, const std::uint8_t* data, std::size_t size,
                             FileOperations& operations)
    : path(path), data(data), size(size), operations(operations)
{
    // Whatever fails here fails again in the plain replace that commit()
    // then makes, which tells it.
    const Result<std::string> replaced = replaceableTarget(operations, path);
    if (!replaced.ok())
        return;
    written = writeUnnamed(operations, directoryOf(replaced.value()), replaced.value(), data, size);
    target = replaced.value();
}

StagedReplace::~StagedReplace()
{
    // Unnamed, the file goes with its last descriptor.
    if (written)
        static_cast<void>(operations.close(*written));
}

Status StagedReplace::commit()
{
    if (!written)
        return replace(path, data, size, operations);
    const FileOperations::Handle file = *written;
    written.reset();
    // Named beside the target first: a name given to a file cannot replace another.
    const std::optional<Result<std::string>> temporary =
        nameAndClose(operations, file, siblingNames(target), noFreeSiblingName);
    if (!temporary)
        return replace(path, data, size, operations);
    if (!temporary->ok())
        return temporary->status();
    return putInPlace(operations, temporary->value(), target);
}

Result<std::string> keepCopy(const std::string& path, const std::uint8_t* data, std::size_t size,
                             FileOperations& operations)
{
    const auto nameFor = [&](int attempt) { return keptName(path, attempt); };
    const char* const noFreeName = "no free name for a copy beside it";
    // Written without a name first, the copy shows only once it is whole: a
    // program stopped while writing it leaves nothing.
    std::optional<Result<std::string>> named;
    const std::optional<FileOperations::Handle> file =
        writeUnnamed(operations, directoryOf(path), path, data, size);
    if (file)
        named = nameAndClose(operations, *file, nameFor, noFreeName);
    const Result<std::string> kept = named ? *named : writeNewFile(operations, nameFor, path, data, size, noFreeName);
    if (!kept.ok())
        return kept;
    const Status synced = operations.syncDirectory(directoryOf(kept.value()));
    if (!synced.ok()) {
        operations.remove(kept.value());
        return synced;
    }
    return kept;
}

Result<std::uint64_t> readPrefix(const std::string& path, std::uint8_t* data, std::size_t size)
{
    std::uint64_t fileSize = 0;
    std::uint8_t tail[tailChunk];
#ifdef _WIN32
    HANDLE file = INVALID_HANDLE_VALUE;
    if (path == standardInput) {
        // A handle of its own, which is closed like a file's.
        if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(), &file, 0,
                             FALSE, DUPLICATE_SAME_ACCESS))
            return failedWithLastError("open");
    } else {
        const std::wstring wide = widen(path);
        if (wide.empty())
            return failed("open", notUtf8);
        if (isDirectory(wide))
            return isADirectory;
        file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return failedWithLastError("open");
    }
    Status status = Status::success();
    for (;;) {
        const bool intoImage = fileSize < size;
        std::uint8_t* into = intoImage ? data + fileSize : tail;
        const std::size_t room = intoImage ? size - static_cast<std::size_t>(fileSize) : sizeof tail;
        DWORD got = 0;
        if (!ReadFile(file, into, room < largestTransfer ? static_cast<DWORD>(room) : largestTransfer, &got,
                      nullptr)) {
            // A pipe reports its end as a broken pipe.
            if (GetLastError() != ERROR_BROKEN_PIPE)
                status = failedWithLastError("read");
            break;
        }
        if (got == 0)
            break;
        fileSize += got;
    }
    if (!CloseHandle(file) && status.ok())
        status = failedWithLastError("close");
    if (!status.ok())
        return status;
    return fileSize;
#else
    // Standard input through a descriptor of its own, which is closed like a file's.
    FileDescriptor file(path == standardInput ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                                              : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return failedWithErrno("open");
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return failedWithErrno("read");
    if (S_ISDIR(status.st_mode))
        return isADirectory;
    for (;;) {
        const bool intoImage = fileSize < size;
        std::uint8_t* into = intoImage ? data + fileSize : tail;
        const std::size_t room = intoImage ? size - static_cast<std::size_t>(fileSize) : sizeof tail;
        const ssize_t got = ::read(file.get(), into, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failedWithErrno("read");
        if (got == 0)
            break;
        fileSize += static_cast<std::uint64_t>(got);
    }
    if (!file.close())
        return failedWithErrno("close");
    return fileSize;
#endif
}

bool sameFile(const std::string& first, const std::string& second)
{
    if (first == standardInput || second == standardInput)
        return false;
#ifdef _WIN32
    const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
        const std::wstring wide = widen(path);
        const HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                                         : CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                            FILE_SHARE_DELETE,
                                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const bool known = GetFileInformationByHandle(file, &information) != 0;
        CloseHandle(file);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return identify(first, a) && identify(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    struct stat a;
    struct stat b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
#endif
}

bool isRegularFile(const std::string& path)
{
    if (path == standardInput)
        return false;
#ifdef _WIN32
    const std::wstring wide = widen(path);
    std::error_code error;
    return !wide.empty() && std::filesystem::is_regular_file(std::filesystem::path(wide), error);
#else
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

} // namespace Velarin::DumpFile
