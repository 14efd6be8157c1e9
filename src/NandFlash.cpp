#include "NandFlash.h"

#include "DumpFile.h"
#include "FileSave.h"
#include "Hints.h"
#include "Memory.h"
#include "Text.h"
#include "Wording.h"

#include <cstring>
#include <utility>

namespace Velarin {

namespace {

// Goes with a line number into each exception thrown here.
const char* const sourceFile = ".\\src\\NandFlash";

// --- Texts ------------------------------------------------------------------

std::string blockOutOfRangeReason(std::uint32_t block, std::uint32_t blocks)
{
    return Text::block(block) + " is out of range (the image has " + std::to_string(blocks) + " blocks)";
}

std::string pageOutOfRangeReason(std::uint32_t block, std::uint32_t page, std::uint32_t pages)
{
    return Text::page(block, page) + " is out of range (a block has " + std::to_string(pages) + " pages)";
}

} // namespace

std::string readingHint(Cause cause)
{
    switch (cause) {
    case Cause::notFound:
    case Cause::badName:
        return "Check the file's name and folder, or choose the dump again.";
    case Cause::isDirectory:
        return "Choose the dump file inside that folder, not the folder itself.";
    case Cause::notPermitted:
        return "Check the file's permissions: give yourself the right to read it, run Velarin as a user who may, "
               "or choose another file.";
    case Cause::inUse:
        return "Close the program that holds the file, then try again.";
    case Cause::notAFile:
        // Standard input that is a terminal: nothing was piped in.
        return Wording::pipeADump;
    case Cause::noSpace:
    case Cause::nameTaken:
    case Cause::notAFolder:
    case Cause::other:
        break;
    }
    return "Read the chip again into a new file and choose that one.";
}

namespace {

// The same chip read without spare areas, and the big-block chips of later
// consoles, which this tool cannot use.
constexpr std::uint64_t withoutSpare =
    std::uint64_t{XNandFlash::blocks} * XNandFlash::pagesInBlock * XNandFlash::dataBytesInPage;
// Sizes with spare areas, 528 stored bytes for each 512 of data: 64 MB is 131,072 such pages, or
// 69,206,016 bytes. They are matched exactly, so a file one byte longer counts as merely too long.
const std::pair<std::uint64_t, const char*> bigBlockSizes[] = {
    {69206016, "the size of a 64 MB big-block dump"},
    {276824064, "the size of a 256 MB big-block dump"},
    {553648128, "the size of a 512 MB big-block dump"},
};

// A file smaller than half a dump is no read that stopped early: a reader
// that stops does so near the end, on a block it cannot read.
bool farTooSmall(std::uint64_t fileBytes, std::size_t imageBytes)
{
    // A 16 MB dump takes 17,301,504 bytes with its spare areas, so a file below 8,650,752 is far
    // too small, and one of exactly that size counts as cut short.
    return fileBytes < imageBytes / 2;
}

const char* bigBlockKind(std::uint64_t fileBytes)
{
    for (const auto& [size, kind] : bigBlockSizes)
        if (fileBytes == size)
            return kind;
    return nullptr;
}

} // namespace

Hint dumpSizeHint(std::uint64_t fileBytes, std::size_t imageBytes)
{
    if (fileBytes == imageBytes)
        return Hint();
    if (fileBytes == 0)
        return "Read the chip again and save the whole dump: the reader wrote nothing into this file.";
    if (fileBytes == withoutSpare)
        return "Read the chip again with the spare areas: the reader must save 528 bytes a page, " +
               Text::grouped(imageBytes) + " in all.";
    const std::string used = "Make sure this is the dump you meant: its first " + Text::grouped(imageBytes) +
                             " bytes are used as a 16 MB small-block dump";
    if (bigBlockKind(fileBytes) != nullptr)
        return used + ", and a big-block flash cannot be prepared with Velarin.";
    if (fileBytes > imageBytes)
        return used + ".";
    if (farTooSmall(fileBytes, imageBytes))
        return "This file is not a dump: choose the file the reader saved from the chip (" +
               Text::grouped(imageBytes) + " bytes).";
    return std::string("The dump is cut short: read the chip again and ") + Wording::checkTwoReads() + ".";
}

// Gives the part of a sentence that follows the file's name, and nothing for a file of the right
// size. A 17,301,520-byte file for a 17,301,504-byte image "is 17,301,520 bytes; only its first
// 17,301,504 bytes are used (16 ignored)".
std::string describeDumpSize(std::uint64_t fileBytes, std::size_t imageBytes)
{
    if (fileBytes == imageBytes)
        return std::string();
    if (fileBytes == 0)
        return "is empty (0 bytes)";
    std::string text = "is " + Text::counted(fileBytes, "byte", "bytes");
    if (fileBytes == withoutSpare)
        text += ": a dump without the 16 spare bytes of each page";
    if (const char* kind = bigBlockKind(fileBytes))
        text += std::string(": ") + kind;
    // The subtraction is unsigned and holds only under this test; for a shorter file it would wrap
    // to a huge number.
    if (fileBytes > imageBytes)
        return text + "; only its first " + Text::grouped(imageBytes) + " bytes are used (" +
               Text::grouped(fileBytes - imageBytes) + " ignored)";
    if (farTooSmall(fileBytes, imageBytes))
        text += ", far too small for a dump";
    return text + "; a 16 MB small-block dump with spare areas has " + Text::grouped(imageBytes);
}

void NandFlash::BufferDeleter::operator()(std::uint8_t* buffer) const
{
    // The buffer comes from an aligned new[], which a plain delete[] would not match.
    Memory::freeImage(buffer);
}

NandFlash::NandFlash(std::uint32_t blockCount, std::uint32_t pagesPerBlock, std::uint32_t pageDataSize,
                     std::uint32_t spareSize)
    : blockCount(blockCount), pagesPerBlock(pagesPerBlock), blockSize(0), pageSize(0),
      pageDataSize(pageDataSize), spareSize(spareSize), loadedFileSize(0)
{
    // The order is fixed: blockSize needs pageSize, and getImageSize multiplies by blockSize,
    // which is still 0 until then and would give a buffer of no bytes.
    pageSize = pageDataSize + spareSize;
    blockSize = pagesPerBlock * pageSize;
    buffer.reset(Memory::allocateImage(getImageSize()));
    // The same fill as eraseBlock uses, so a new image reads as fully erased.
    std::memset(buffer.get(), 0xFF, getImageSize());
}

NandFlash::NandFlash(const std::string& path, std::uint32_t blockCount, std::uint32_t pagesPerBlock,
                     std::uint32_t pageDataSize, std::uint32_t spareSize)
    : NandFlash(path, systemDisk(), blockCount, pagesPerBlock, pageDataSize, spareSize)
{
}

NandFlash::NandFlash(const std::string& path, Disk& disk, std::uint32_t blockCount, std::uint32_t pagesPerBlock,
                     std::uint32_t pageDataSize, std::uint32_t spareSize)
    : blockCount(blockCount), pagesPerBlock(pagesPerBlock), blockSize(0), pageSize(0),
      pageDataSize(pageDataSize), spareSize(spareSize), loadedFileSize(0)
{
    pageSize = pageDataSize + spareSize;
    blockSize = pagesPerBlock * pageSize;
    // Left uninitialised: load fills every byte or fails.
    buffer.reset(Memory::allocateImage(getImageSize()));
    // When load throws, the object never comes to be, but the buffer is a finished member by then
    // and is still freed.
    load(path, disk);
}

NandFlash::~NandFlash() = default;

void NandFlash::checkBlock(std::uint32_t block) const
{
    // The count itself is already out of range: with 1024 blocks the last valid one is 1023.
    if (block >= blockCount)
        throw InvalidArgumentException(sourceFile, __LINE__, blockOutOfRangeReason(block, blockCount));
}

void NandFlash::checkPage(std::uint32_t block, std::uint32_t page) const
{
    // The block goes first, so the message about a page always names a block that exists.
    checkBlock(block);
    if (page >= pagesPerBlock)
        throw InvalidArgumentException(sourceFile, __LINE__, pageOutOfRangeReason(block, page, pagesPerBlock));
}

void NandFlash::copyBlock(std::uint32_t source, std::uint32_t destination)
{
    checkBlock(source);
    checkBlock(destination);
    // Copying a block onto itself would give memcpy overlapping ranges, which is undefined; two
    // different blocks never overlap. The spare bytes travel along, as blockSize counts them.
    if (source != destination)
        std::memcpy(getBlock(destination), getBlock(source), blockSize);
}

void NandFlash::eraseBlock(std::uint32_t block)
{
    checkBlock(block);
    // Covers the spare bytes as well as the data.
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
    // Widened before the multiplication, so that the product is not worked out in 32 bits.
    return std::size_t{blockCount} * blockSize;
}

// The full length of the file last loaded, which may exceed the image; 0 for an image that was
// never loaded.
std::uint64_t NandFlash::getLoadedFileSize() const { return loadedFileSize; }

void NandFlash::load(const std::string& path)
{
    load(path, systemDisk());
}

void NandFlash::load(const std::string& path, Disk& disk)
{
    const Result<std::uint64_t> read = DumpFile::readPrefix(path, buffer.get(), getImageSize(), disk);
    if (!read.ok())
        throw IOError(sourceFile, __LINE__, path, read.status().message(), readingHint(read.status().cause()));
    const std::uint64_t fileSize = read.value();
    if (fileSize < getImageSize())
        throw IOError(sourceFile, __LINE__, path, describeDumpSize(fileSize, getImageSize()),
                      fileSize == 0 && path == Disk::standardInput ? Wording::pipeADump
                                                                   : dumpSizeHint(fileSize, getImageSize()));
    loadedFileSize = fileSize;
}

void NandFlash::readPage(std::uint32_t block, std::uint32_t page, std::uint8_t* out) const
{
    checkPage(block, page);
    // `out` needs room for a whole page, data and spare bytes together.
    std::memcpy(out, getPage(block, page), pageSize);
}

void NandFlash::save(const std::string& path) const
{
    save(path, systemDisk());
}

void NandFlash::save(const std::string& path, Disk& disk) const
{
    FileSave::requireSaved(DumpFile::replace(path, buffer.get(), getImageSize(), disk), path,
                           FileSave::roomTaken(FileSave::savedImage, getImageSize(), 0), sourceFile, __LINE__);
}

void NandFlash::writePage(std::uint32_t block, std::uint32_t page, const std::uint8_t* in)
{
    checkPage(block, page);
    // Takes pageSize bytes from `in`, spare bytes included, and stores them as they are: nothing
    // here works out a page's EDC anew.
    std::memcpy(getPage(block, page), in, pageSize);
}

// Checks nothing, so callers have to check the block first. The offset is widened before the
// multiplication.
std::uint8_t* NandFlash::getBlock(std::uint32_t block)
{
    return buffer.get() + std::size_t{block} * blockSize;
}

std::uint8_t* NandFlash::getPage(std::uint32_t block, std::uint32_t page)
{
    // With 32 pages of 528 bytes a block has 16,896, so page 3 of block 2 starts at 33,792 + 1,584
    // = 35,376.
    return getBlock(block) + std::size_t{page} * pageSize;
}

const std::uint8_t* NandFlash::getPage(std::uint32_t block, std::uint32_t page) const
{
    // Works out the offset itself because getBlock is not const; both overloads must keep the same
    // layout.
    return buffer.get() + std::size_t{block} * blockSize + std::size_t{page} * pageSize;
}

XNandFlash::XNandFlash(const std::string& path)
    : NandFlash(path, blocks, pagesInBlock, dataBytesInPage, spareBytesInPage)
{
}

XNandFlash::XNandFlash(const std::string& path, Disk& disk)
    : NandFlash(path, disk, blocks, pagesInBlock, dataBytesInPage, spareBytesInPage)
{
}

// No file is involved: the image starts filled with 0xFF and getLoadedFileSize gives 0.
XNandFlash::XNandFlash() : NandFlash(blocks, pagesInBlock, dataBytesInPage, spareBytesInPage) {}

XNandFlash::~XNandFlash() = default;

std::uint32_t XNandFlash::getReserveBlockCount() const { return reserveBlocks; }

} // namespace Velarin
