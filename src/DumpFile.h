// Whole-file reading and crash-safe replacing of dump files, over the
// operating system's own calls. Paths are narrow strings handed on as they
// are; on Windows they are UTF-8 and opened through the wide-character
// calls, so that no character of a path is lost. Each function reports
// failure by its result, in words for the user ("cannot open: No such file
// or directory", empty when it succeeded), and the caller raises the
// program's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velarin::DumpFile {

struct ReadOutcome {
    std::string failure;
    // The file's size, once it could be opened.
    std::uint64_t fileSize = 0;
};

// Reads the first `size` bytes of the file into `data`. A file shorter than
// `size` is not read: the outcome then has no failure, and its size tells.
ReadOutcome readPrefix(const std::string& path, std::uint8_t* data, std::size_t size);

// Replaces the file at `path` by `size` bytes of `data` so that it holds
// either its old contents or all the new bytes, never a mix: the bytes go to
// a new file beside it, which is synced and then renamed over it. On failure
// the new file is removed and an existing file keeps every byte. A new file
// gets the permissions of a plainly created one; a replaced file keeps its own.
// A failure to sync the folder after the rename is reported too, though the
// new bytes are then already in place.
std::string replace(const std::string& path, const std::uint8_t* data, std::size_t size);

} // namespace Velarin::DumpFile
