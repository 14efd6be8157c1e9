#include "Memory.h"

#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Velarin::Memory {

namespace {

// Touching a fresh 17 MB image page by page costs more than reading the
// dump into it; a huge page is backed in one go.
constexpr std::size_t hugePage = std::size_t{2} << 20;

} // namespace

std::uint8_t* allocateImage(std::size_t size)
{
    auto* image = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{hugePage}));
    const std::size_t inHugePages = size - size % hugePage;
#ifdef MADV_HUGEPAGE
    // Whole huge pages only: a last one would take 2 MB for the half
    // megabyte of the image it holds.
    ::madvise(image, inHugePages, MADV_HUGEPAGE);
#endif
    prefault(image + inHugePages, size - inHugePages);
    return image;
}

void freeImage(std::uint8_t* image)
{
    ::operator delete[](image, std::align_val_t{hugePage});
}

void prefault([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (size == 0)
        return;
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = begin - begin % pageSize;
    const std::uintptr_t end = begin + size;
    const std::uintptr_t last = end + (pageSize - end % pageSize) % pageSize;
    // The pages at either end belong to the same allocation as the bytes,
    // so backing them whole touches nothing of anyone else's.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

} // namespace Velarin::Memory
