// A whole raw NAND dump held in memory: one contiguous buffer laid out
// exactly as the dump file (block after block, page after page, each page
// its data bytes followed by its spare bytes), with page and block access,
// whole-block copy and erase, and whole-file load and save.
//
// Every checked operation rejects a block or page number that is not below
// its count with InvalidArgumentException and then changes nothing.
#pragma once

#include "Disk.h"
#include "Hints.h"
#include "NonCopyable.h"
#include "UniquePtr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Velarin {

class NandFlash : public NonCopyable {
public:
    // Allocates the image and loads the dump file `path` into it.
    NandFlash(const std::string& path, std::uint32_t blockCount, std::uint32_t pagesPerBlock,
              std::uint32_t pageDataSize, std::uint32_t spareSize);
    virtual ~NandFlash();

    // Copies the whole raw block `source` (data and spare of every page) onto `destination`.
    virtual void copyBlock(std::uint32_t source, std::uint32_t destination);
    // Sets every byte of the block to 0xFF.
    virtual void eraseBlock(std::uint32_t block);

    virtual std::uint32_t getBlockSize() const;
    virtual std::uint32_t getBlockCount() const;
    virtual std::uint32_t getPagesPerBlock() const;
    virtual std::uint32_t getPageDataSize() const;
    virtual std::uint32_t getPageSize() const;
    virtual std::uint32_t getSpareSize() const;

    // Reads the first getImageSize() bytes of the file into the image. A file
    // that cannot be opened, is shorter than the image or fails while being
    // read throws IOError naming it and saying why; the image's contents are
    // then undefined. Bytes past the image size are ignored.
    virtual void load(const std::string& path);
    // The same, from the file as `disk` reads it.
    void load(const std::string& path, Disk& disk);
    // Copies the raw page (data then spare) into `out`, which holds getPageSize() bytes.
    virtual void readPage(std::uint32_t block, std::uint32_t page, std::uint8_t* out) const;
    // Writes the image to `path` so that the file holds either its old
    // contents or the whole image, never a mix: the bytes go to a new file
    // beside it, which then replaces the target. Any failure throws IOError
    // naming `path` and leaves an existing file untouched.
    virtual void save(const std::string& path) const;
    // The same, through `disk`.
    void save(const std::string& path, Disk& disk) const;
    // Copies getPageSize() bytes from `in` over the raw page.
    virtual void writePage(std::uint32_t block, std::uint32_t page, const std::uint8_t* in);

    // Unchecked access into the buffer; the caller guarantees the numbers are in range.
    virtual std::uint8_t* getBlock(std::uint32_t block);
    virtual std::uint8_t* getPage(std::uint32_t block, std::uint32_t page);
    virtual const std::uint8_t* getPage(std::uint32_t block, std::uint32_t page) const;

    std::size_t getImageSize() const;
    // The size of the file last loaded, which may exceed the image's; 0 for
    // an image that was not loaded.
    std::uint64_t getLoadedFileSize() const;

protected:
    // An erased image, every byte 0xFF, as a chip comes from the factory.
    NandFlash(std::uint32_t blockCount, std::uint32_t pagesPerBlock, std::uint32_t pageDataSize,
              std::uint32_t spareSize);
    // Allocates the image and loads the dump file `path` into it, as `disk` reads it.
    NandFlash(const std::string& path, Disk& disk, std::uint32_t blockCount, std::uint32_t pagesPerBlock,
              std::uint32_t pageDataSize, std::uint32_t spareSize);

private:
    void checkBlock(std::uint32_t block) const;
    void checkPage(std::uint32_t block, std::uint32_t page) const;

    struct BufferDeleter {
        void operator()(std::uint8_t* buffer) const;
    };

    std::unique_ptr<std::uint8_t[], BufferDeleter> buffer;
    std::uint32_t blockCount;
    std::uint32_t pagesPerBlock;
    std::uint32_t blockSize;
    std::uint32_t pageSize;
    std::uint32_t pageDataSize;
    std::uint32_t spareSize;
    std::uint64_t loadedFileSize;
};

// What a dump file of `fileBytes` is, beside the `imageBytes` an image
// takes, for a user who chose the wrong file: "is 16,777,216 bytes: a dump
// without the 16 spare bytes of each page; …". Empty when the sizes match.
std::string describeDumpSize(std::uint64_t fileBytes, std::size_t imageBytes);
// What to do when a dump cannot be read, by what stood in the way.
std::string readingHint(Cause cause);
// What to do about a dump file of that size; empty when the sizes match.
Hint dumpSizeHint(std::uint64_t fileBytes, std::size_t imageBytes);

// The Xbox 360 small-block geometry: 1024 blocks of 32 pages of 512 + 16
// bytes, 17,301,504 bytes in all; the last 32 blocks form the reserve area.
class XNandFlash : public NandFlash {
public:
    static constexpr std::uint32_t blocks = 1024;
    static constexpr std::uint32_t pagesInBlock = 32;
    static constexpr std::uint32_t dataBytesInPage = 512;
    static constexpr std::uint32_t spareBytesInPage = 16;
    static constexpr std::uint32_t reserveBlocks = 32;
    static constexpr std::uint32_t rawPageBytes = dataBytesInPage + spareBytesInPage;
    static constexpr std::size_t imageBytes = std::size_t{blocks} * pagesInBlock * rawPageBytes;

    explicit XNandFlash(const std::string& path);
    // Loads the dump file `path` as `disk` reads it.
    XNandFlash(const std::string& path, Disk& disk);
    // An erased image; the test and benchmark tools compose dumps on it.
    XNandFlash();
    ~XNandFlash() override;

    virtual std::uint32_t getReserveBlockCount() const;
};

using XNandFlashUPtr = UniquePtr<XNandFlash>;

} // namespace Velarin
