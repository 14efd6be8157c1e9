// Memory for images and for buffers about to be filled, asked of the system
// so as to spare page faults, which on a virtual machine can cost more than
// the work they hold up. What is asked for beyond the bytes (huge pages,
// backing at once) is a hint: where the system does not take it, memory
// works all the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velarin::Memory {

// Allocates `size` bytes on a huge-page boundary and asks for huge pages
// where they fit whole; the rest is backed at once. Freed by freeImage.
std::uint8_t* allocateImage(std::size_t size);
void freeImage(std::uint8_t* image);

// Backs the pages that hold [data, data + size) with memory now, in one call
// rather than one fault per page: for buffers about to be filled.
void prefault(void* data, std::size_t size);

} // namespace Velarin::Memory
