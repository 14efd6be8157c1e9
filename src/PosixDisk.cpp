// The system's disk on POSIX systems: descriptors and errno. New files are
// written without a name first where the system can make such files
// (O_TMPFILE), and named through /proc.
#include "Disk.h"

#include "SystemDisk.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Velarin {

namespace {

// --- Texts ------------------------------------------------------------------

using SystemDisk::isADirectory;
using SystemDisk::isATerminal;
using SystemDisk::nothingWritten;

const Status notAFile = Status::failure("is not a regular file but a device, a pipe or a socket", Cause::notAFile);
const char* const linkTargetTooLong = "its target is too long";

// --- The system's calls -----------------------------------------------------

// The bytes are handed over in pieces, and the disk starts on each piece
// while the next is copied, rather than on all of them at the sync.
constexpr std::size_t writePiece = std::size_t{2} << 20;

// As the kernel allows in one path.
constexpr int linkLevels = 40;

Cause causeOf(int code)
{
    return SystemDisk::causeOf(code, {
        {Cause::notFound, {ENOENT, ENOTDIR}},
        {Cause::isDirectory, {EISDIR}},
        {Cause::notPermitted, {EACCES, EPERM, EROFS}},
        {Cause::noSpace, {ENOSPC, EFBIG, EDQUOT}},
        {Cause::inUse, {ETXTBSY, EBUSY}},
        {Cause::nameTaken, {EEXIST}},
    });
}

// "cannot write: No space left on device", from errno.
Status failedWithErrno(const char* step)
{
    const int code = errno;
    return Status::cannot(step, std::strerror(code), causeOf(code));
}

// An open file descriptor, closed when it goes out of scope unless it was
// handed on first.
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

    // Hands the descriptor on, to be closed by its new holder.
    int release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }

private:
    int fd;
};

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
    const Status failure = failedWithErrno(Step::keepPermissions);
    ::close(fd);
    return failure;
}

class PosixDisk : public Disk {
public:
    Result<Handle> openToRead(const std::string& path) override
    {
        // Standard input through a descriptor of its own, which is closed like a file's.
        FileDescriptor file(path == standardInput ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                                                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.isOpen())
            return failedWithErrno(Step::open);
        if (path == standardInput && ::isatty(file.get()) == 1)
            return isATerminal;
        struct stat status;
        if (::fstat(file.get(), &status) != 0)
            return failedWithErrno(Step::read);
        if (S_ISDIR(status.st_mode))
            return isADirectory;
        return file.release();
    }

    Result<std::size_t> read(Handle file, std::uint8_t* data, std::size_t size) override
    {
        for (;;) {
            const ssize_t got = ::read(static_cast<int>(file), data, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                return failedWithErrno(Step::read);
        }
    }

    bool sameFile(const std::string& first, const std::string& second) override
    {
        if (first == standardInput || second == standardInput)
            return false;
        struct stat a;
        struct stat b;
        return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
               a.st_ino == b.st_ino;
    }

    bool isRegularFile(const std::string& path) override
    {
        if (path == standardInput)
            return false;
        struct stat status;
        return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }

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
                return failedWithErrno(Step::followLink);
            if (static_cast<std::size_t>(length) == sizeof link)
                return Status::cannot(Step::followLink, linkTargetTooLong);
            const std::string next(link, static_cast<std::size_t>(length));
            target = next.front() == '/' ? next : directoryOf(target) + "/" + next;
        }
        return Status::cannot(Step::followLink, std::strerror(ELOOP));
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
            return notAFile;
        // The rename would replace a file the user may not write, where the
        // plain write it stands in for would fail.
        if (::access(target.c_str(), W_OK) != 0)
            return failedWithErrno(Step::write);
        return Status::success();
    }

    // An existing `path` fails with EEXIST, whose cause is Cause::nameTaken.
    Result<Handle> create(const std::string& path, const std::string& permissionsOf) override
    {
        const std::optional<mode_t> permissions = regularFilePermissions(permissionsOf);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return failedWithErrno(Step::create);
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
            return failedWithErrno(Step::create);
        const Status kept = keepPermissions(fd, permissions);
        if (!kept.ok())
            return kept;
        return fd;
#else
        static_cast<void>(directory);
        static_cast<void>(permissionsOf);
        return Status::cannot(Step::create, SystemDisk::noUnnamedFiles);
#endif
    }

    // Naming a descriptor itself takes a privilege; naming its entry under
    // /proc does not.
    Status name(Handle file, const std::string& path) override
    {
        const std::string entry = "/proc/self/fd/" + std::to_string(file);
        return ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? Status::success()
                   : failedWithErrno(Step::nameNewFile);
    }

    Status write(Handle file, const std::uint8_t* data, std::size_t size) override
    {
        const int descriptor = static_cast<int>(file);
        while (size > 0) {
            const ssize_t put = ::write(descriptor, data, size < writePiece ? size : writePiece);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return failedWithErrno(Step::write);
            if (put == 0)
                return Status::cannot(Step::write, nothingWritten);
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
        return ::fsync(static_cast<int>(file)) == 0 ? Status::success() : failedWithErrno(Step::sync);
    }

    Status close(Handle file) override
    {
        return ::close(static_cast<int>(file)) == 0 ? Status::success() : failedWithErrno(Step::close);
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        return ::rename(from.c_str(), to.c_str()) == 0 ? Status::success() : failedWithErrno(Step::replace);
    }

    Status createDirectory(const std::string& path) override
    {
        if (::mkdir(path.c_str(), 0777) == 0)
            return Status::success();
        const Status refused = failedWithErrno(Step::createFolder);
        if (refused.cause() != Cause::nameTaken)
            return refused;
        // Something has the name: a folder, or a file or a link that leads to none.
        struct stat existing {};
        const bool folder = ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
        return folder ? Status::success() : SystemDisk::fileInPlaceOfFolder;
    }

    // File systems that cannot sync a directory say so with EINVAL; the
    // rename itself has happened then.
    Status syncDirectory(const std::string& directory) override
    {
        FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.isOpen() && (::fsync(dir.get()) == 0 || errno == EINVAL))
            return Status::success();
        return failedWithErrno(Step::syncFolder);
    }

    void remove(const std::string& path) override { ::unlink(path.c_str()); }

    unsigned long processId() override { return static_cast<unsigned long>(::getpid()); }
};

} // namespace

Disk& systemDisk()
{
    static PosixDisk disk;
    return disk;
}

} // namespace Velarin
