// Whole-file reading and crash-safe replacing of dump files, over the
// operating system's own calls. Paths are narrow strings handed on as they
// are; on Windows they are UTF-8 and opened through the wide-character
// calls, so that no character of a path is lost. Each function reports
// failure by its result and the caller raises the program's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velarin::DumpFile {

// Reads the first `size` bytes of the file into `data`. False when the file
// cannot be opened, is shorter, or a read fails.
bool readPrefix(const std::string& path, std::uint8_t* data, std::size_t size);

// Replaces the file at `path` by `size` bytes of `data` so that it holds
// either its old contents or all the new bytes, never a mix: the bytes go to
// a new file beside it, which is synced and then renamed over it. On failure
// the new file is removed and an existing file keeps every byte. A new file
// gets the permissions of a plainly created one; a replaced file keeps its own.
bool replace(const std::string& path, const std::uint8_t* data, std::size_t size);

} // namespace Velarin::DumpFile
