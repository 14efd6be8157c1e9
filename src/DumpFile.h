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

// True when both paths name one existing file, through links or different
// spellings; false when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

// The steps a replace is made of, one call each, so that a test can make
// any of them fail. Each returns the failure in words, empty on success.
class FileOperations {
public:
    // An open file: a descriptor, or a handle on Windows.
    using Handle = std::intptr_t;

    virtual ~FileOperations();

    // The file that writing to `path` reaches: `path` itself, or where its
    // chain of symbolic links ends, whether that file exists or not.
    virtual std::string resolveLinks(const std::string& path, std::string& target) = 0;
    // Refuses a target that is a directory or that the user may not write.
    virtual std::string checkReplaceable(const std::string& target) = 0;
    // Creates `path`, which must not exist, for writing; with the
    // permissions of `permissionsOf` when that names a regular file. Sets
    // `nameTaken` instead of failing when `path` exists already.
    virtual std::string create(const std::string& path, const std::string& permissionsOf, Handle& file,
                               bool& nameTaken) = 0;
    virtual std::string write(Handle file, const std::uint8_t* data, std::size_t size) = 0;
    virtual std::string sync(Handle file) = 0;
    virtual std::string close(Handle file) = 0;
    virtual std::string rename(const std::string& from, const std::string& to) = 0;
    // Makes a finished rename inside `directory` durable.
    virtual std::string syncDirectory(const std::string& directory) = 0;
    virtual void remove(const std::string& path) = 0;
};

// The operating system's own calls.
FileOperations& systemOperations();

// Replaces the file at `path` by `size` bytes of `data` so that it holds
// either its old contents or all the new bytes, never a mix: the bytes go to
// a new file beside it, which is synced and then renamed over it. A symbolic
// link at `path` is written through, as cp does: its final target is
// replaced in its own folder and the link stays; a dangling link creates its
// target. A file the user may not write is refused and left alone.
//
// On any failure up to the rename, the new file is removed and an existing
// file keeps every byte. A failure to sync the folder after the rename is
// reported too: the new bytes are then in place, but may not survive a
// power cut. A new file gets the permissions of a plainly created one; a
// replaced file keeps its own.
std::string replace(const std::string& path, const std::uint8_t* data, std::size_t size,
                    FileOperations& operations = systemOperations());

} // namespace Velarin::DumpFile
