#include "NandFlash.h"

#include <cerrno>
#include <cstring>

#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\NandFlash";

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

// Reads until `size` bytes arrived; false on a read error or an early end of file.
bool readFully(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeFully(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new file beside `target` that no one else has. It gets the
// target's permissions when the target is a regular file, otherwise those of
// a plainly created file.
int createSiblingFile(const std::string& target, std::string& created)
{
    static unsigned serial = 0;
    struct stat existing;
    const bool replacesFile = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = target + ".velarin-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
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
    if (!dir.isOpen())
        return false;
    return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

// Images are allocated on huge-page boundaries: touching a fresh 17 MB
// buffer page by page costs more than reading the dump into it.
constexpr std::size_t bufferAlignment = std::size_t{2} << 20;

} // namespace

std::uint8_t* NandFlash::allocateBuffer(std::size_t size)
{
    auto* buffer = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{bufferAlignment}));
#ifdef MADV_HUGEPAGE
    // Only a hint: without huge pages the buffer works all the same.
    ::madvise(buffer, size - size % bufferAlignment, MADV_HUGEPAGE);
#endif
    return buffer;
}

void NandFlash::BufferDeleter::operator()(std::uint8_t* buffer) const
{
    ::operator delete[](buffer, std::align_val_t{bufferAlignment});
}

NandFlash::NandFlash(std::uint32_t blockCount, std::uint32_t pagesPerBlock, std::uint32_t pageDataSize,
                     std::uint32_t spareSize)
    : blockCount(blockCount), pagesPerBlock(pagesPerBlock), blockSize(0), pageSize(0),
      pageDataSize(pageDataSize), spareSize(spareSize)
{
    pageSize = pageDataSize + spareSize;
    blockSize = pagesPerBlock * pageSize;
    buffer.reset(allocateBuffer(getImageSize()));
    std::memset(buffer.get(), 0xFF, getImageSize());
}

NandFlash::NandFlash(const std::string& path, std::uint32_t blockCount, std::uint32_t pagesPerBlock,
                     std::uint32_t pageDataSize, std::uint32_t spareSize)
    : blockCount(blockCount), pagesPerBlock(pagesPerBlock), blockSize(0), pageSize(0),
      pageDataSize(pageDataSize), spareSize(spareSize)
{
    pageSize = pageDataSize + spareSize;
    blockSize = pagesPerBlock * pageSize;
    // Left uninitialised: load fills every byte or fails.
    buffer.reset(allocateBuffer(getImageSize()));
    load(path);
}

NandFlash::~NandFlash() = default;

void NandFlash::checkBlock(std::uint32_t block) const
{
    if (block >= blockCount)
        throw InvalidArgumentException(sourceFile, __LINE__);
}

void NandFlash::checkPage(std::uint32_t block, std::uint32_t page) const
{
    if (block >= blockCount || page >= pagesPerBlock)
        throw InvalidArgumentException(sourceFile, __LINE__);
}

void NandFlash::copyBlock(std::uint32_t source, std::uint32_t destination)
{
    checkBlock(source);
    checkBlock(destination);
    if (source != destination)
        std::memcpy(getBlock(destination), getBlock(source), blockSize);
}

void NandFlash::eraseBlock(std::uint32_t block)
{
    checkBlock(block);
    std::memset(getBlock(block), 0xFF, blockSize);
}

std::uint32_t NandFlash::getBlockSize() const { return blockSize; }
std::uint32_t NandFlash::getBlockCount() const { return blockCount; }
std::uint32_t NandFlash::getPagesPerBlock() const { return pagesPerBlock; }
std::uint32_t NandFlash::getPageDataSize() const { return pageDataSize; }
std::uint32_t NandFlash::getPageSize() const { return pageSize; }
std::uint32_t NandFlash::getSpareSize() const { return spareSize; }

std::size_t NandFlash::getImageSize() const
{
    return std::size_t{blockCount} * blockSize;
}

void NandFlash::load(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        throw IOError(sourceFile, __LINE__, path);
    if (!readFully(file.get(), buffer.get(), getImageSize()))
        throw IOError(sourceFile, __LINE__, path);
    if (!file.close())
        throw IOError(sourceFile, __LINE__, path);
}

void NandFlash::readPage(std::uint32_t block, std::uint32_t page, std::uint8_t* out) const
{
    checkPage(block, page);
    std::memcpy(out, getPage(block, page), pageSize);
}

void NandFlash::save(const std::string& path) const
{
    std::string temporary;
    FileDescriptor file(createSiblingFile(path, temporary));
    if (!file.isOpen())
        throw IOError(sourceFile, __LINE__, path);
    const bool written = writeFully(file.get(), buffer.get(), getImageSize()) &&
                         ::fsync(file.get()) == 0 && file.close() &&
                         ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        throw IOError(sourceFile, __LINE__, path);
    }
    if (!syncDirectory(directoryOf(path)))
        throw IOError(sourceFile, __LINE__, path);
}

void NandFlash::writePage(std::uint32_t block, std::uint32_t page, const std::uint8_t* in)
{
    checkPage(block, page);
    std::memcpy(getPage(block, page), in, pageSize);
}

std::uint8_t* NandFlash::getBlock(std::uint32_t block)
{
    return buffer.get() + std::size_t{block} * blockSize;
}

std::uint8_t* NandFlash::getPage(std::uint32_t block, std::uint32_t page)
{
    return getBlock(block) + std::size_t{page} * pageSize;
}

const std::uint8_t* NandFlash::getPage(std::uint32_t block, std::uint32_t page) const
{
    return buffer.get() + std::size_t{block} * blockSize + std::size_t{page} * pageSize;
}

XNandFlash::XNandFlash(const std::string& path)
    : NandFlash(path, blocks, pagesInBlock, dataBytesInPage, spareBytesInPage)
{
}

XNandFlash::XNandFlash() : NandFlash(blocks, pagesInBlock, dataBytesInPage, spareBytesInPage) {}

XNandFlash::~XNandFlash() = default;

std::uint32_t XNandFlash::getReserveBlockCount() const { return reserveBlocks; }

} // namespace Velarin
