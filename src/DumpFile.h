// Whole-file reading and crash-safe replacing of dump files, over the
// operating system's own calls. Paths are narrow strings handed on as they
// are; on Windows they are UTF-8 and opened through the wide-character
// calls, so that no character of a path is lost. Each step returns a
// Status, or a Result that holds its value when it succeeded (Status.h),
// and the caller raises the program's error.
#pragma once

#include "Status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Velarin::DumpFile {

// The path that names the program's standard input, as for most tools: a
// dump piped in from another program, or "velarin-cli info - < dump.bin"
// on Windows, where no file name stands for standard input. It is never a
// regular file, nor the same file as another path.
inline const char* const standardInput = "-";

// Reads the file to its end, its first `size` bytes into `data`; the rest
// is only counted. Yields how many bytes the file held: all of them are
// read, so that pipes and devices, which have no size of their own, count
// alike. A file shorter than `size` is no failure: its size tells.
Result<std::uint64_t> readPrefix(const std::string& path, std::uint8_t* data, std::size_t size);

// True when both paths name one existing file, through links or different
// spellings; false when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

// True when `path` names an existing regular file, whose reading ends by
// itself; false for a pipe or a device, which may wait for a writer.
bool isRegularFile(const std::string& path);

// The steps a replace is made of, one call each, so that a test can make
// any of them fail.
class FileOperations {
public:
    // An open file: a descriptor, or a handle on Windows.
    using Handle = std::intptr_t;

    virtual ~FileOperations();

    // The file that writing to `path` reaches: `path` itself, or where its
    // chain of symbolic links ends, whether that file exists or not.
    virtual Result<std::string> resolveLinks(const std::string& path) = 0;
    // Refuses a target that is a directory, a device, a pipe or a socket,
    // which a rename would put a file in place of, or that the user may not
    // write.
    virtual Status checkReplaceable(const std::string& target) = 0;
    // Creates `path`, which must not exist, for writing, and yields it open;
    // with the permissions of `permissionsOf` when that names a regular
    // file. When `path` exists already, fails with Cause::nameTaken.
    virtual Result<Handle> create(const std::string& path, const std::string& permissionsOf) = 0;
    // Creates a file without a name in `directory`, for writing, with the
    // permissions create() would give it: nothing else can open it, and
    // closing it unnamed deletes it. Fails where the system or the file
    // system has no such files.
    virtual Result<Handle> createUnnamed(const std::string& directory, const std::string& permissionsOf) = 0;
    // Gives the unnamed file open as `file` the name `path`, which must not
    // exist; when it does, fails with Cause::nameTaken.
    virtual Status name(Handle file, const std::string& path) = 0;
    virtual Status write(Handle file, const std::uint8_t* data, std::size_t size) = 0;
    virtual Status sync(Handle file) = 0;
    virtual Status close(Handle file) = 0;
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // Makes a finished rename inside `directory` durable.
    virtual Status syncDirectory(const std::string& directory) = 0;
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
Status replace(const std::string& path, const std::uint8_t* data, std::size_t size,
               FileOperations& operations = systemOperations());

// A replace begun before it is known to be wanted. The bytes are written
// and synced at once to a file without a name beside the file they are to
// replace: nothing of them shows until commit(), and a replace that is
// dropped, or a program stopped before it commits, leaves nothing. Where
// the system or the disk has no such files, or writing ahead fails,
// commit() makes the whole replace itself, and tells what fails. The bytes
// must not change until commit() has returned or the replace is dropped.
class StagedReplace {
public:
    StagedReplace(const std::string& path, const std::uint8_t* data, std::size_t size,
                  FileOperations& operations = systemOperations());
    StagedReplace(const StagedReplace&) = delete;
    StagedReplace& operator=(const StagedReplace&) = delete;
    ~StagedReplace();

    // Puts the bytes at `path` with replace()'s guarantees and failures.
    Status commit();

private:
    std::string path;
    const std::uint8_t* data;
    std::size_t size;
    FileOperations& operations;
    // When written ahead: the unnamed file that holds the bytes, and the
    // file it is to replace, where `path`'s links end.
    std::optional<FileOperations::Handle> written;
    std::string target;
};

// Writes `size` bytes of `data` to a new file beside `path` that takes no
// existing file's place: "<path>.orig", or else "<path>.orig.1", ".orig.2"
// and on, the first name that is free. The file is synced with its folder
// before this yields its name; on failure nothing is left. Where the system
// can make files without a name, the copy is written as one and named once
// whole, so that a program stopped meanwhile leaves nothing either.
Result<std::string> keepCopy(const std::string& path, const std::uint8_t* data, std::size_t size,
                             FileOperations& operations = systemOperations());

} // namespace Velarin::DumpFile
