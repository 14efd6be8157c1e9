// Whole-file reading and crash-safe replacing of dump files, over the
// operating system's own calls. Paths are narrow strings handed on as they
// are; on Windows they are UTF-8 and opened through the wide-character
// calls, so that no character of a path is lost. Each function reports
// failure by its result, in words for the user ("cannot open: No such file
// or directory", empty when it succeeded) with the cause the user can act
// on, and the caller raises the program's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Velarin::DumpFile {

// What lies behind a failure, as far as it decides what the user does next.
enum class Cause {
    notFound,     // the file, or a folder on its path, does not exist
    isDirectory,  // a folder where a file was expected
    notPermitted, // no access, or a read-only file, folder or disk
    noSpace,      // the disk or the user's quota is full, or the file too large
    inUse,        // another program holds the file
    other,
};

// A failed step in words for the user, "cannot open: No such file or
// directory", and its cause; an empty text means the step succeeded.
struct Failure {
    Failure() = default;
    Failure(std::string text, Cause cause = Cause::other) : text(std::move(text)), cause(cause) {}
    Failure(const char* text, Cause cause = Cause::other) : text(text), cause(cause) {}

    bool empty() const { return text.empty(); }

    std::string text;
    Cause cause = Cause::other;
};

struct ReadOutcome {
    Failure failure;
    // How many bytes the file held: all of them are read to its end, so that
    // pipes and devices, which have no size of their own, count alike.
    std::uint64_t fileSize = 0;
};

// Reads the file to its end, its first `size` bytes into `data`; the rest
// is only counted. A file shorter than `size` has no failure: its size tells.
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
    virtual Failure resolveLinks(const std::string& path, std::string& target) = 0;
    // Refuses a target that is a directory or that the user may not write.
    virtual Failure checkReplaceable(const std::string& target) = 0;
    // Creates `path`, which must not exist, for writing; with the
    // permissions of `permissionsOf` when that names a regular file. Sets
    // `nameTaken` instead of failing when `path` exists already.
    virtual Failure create(const std::string& path, const std::string& permissionsOf, Handle& file,
                               bool& nameTaken) = 0;
    virtual Failure write(Handle file, const std::uint8_t* data, std::size_t size) = 0;
    virtual Failure sync(Handle file) = 0;
    virtual Failure close(Handle file) = 0;
    virtual Failure rename(const std::string& from, const std::string& to) = 0;
    // Makes a finished rename inside `directory` durable.
    virtual Failure syncDirectory(const std::string& directory) = 0;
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
Failure replace(const std::string& path, const std::uint8_t* data, std::size_t size,
                FileOperations& operations = systemOperations());

// Writes `size` bytes of `data` to a new file beside `path` that takes no
// existing file's place: "<path>.orig", or else "<path>.orig.1", ".orig.2"
// and on, the first name that is free. The file is synced with its folder
// before this returns its name in `kept`; on failure nothing is left.
Failure keepCopy(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& kept,
                 FileOperations& operations = systemOperations());

} // namespace Velarin::DumpFile
