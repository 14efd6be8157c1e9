// Velarin's one road to the system's files. Every file the program reads,
// compares or writes is reached through a Disk: systemDisk() is the
// operating system's own, the POSIX or the Windows one as the program is
// built, and a test hands an image or a run a Disk of its own that fails
// where the test wants. Paths are narrow strings handed on as they are; on
// Windows they are UTF-8 and opened through the wide-character calls, so
// that no character of a path is lost.
//
// Where each way of failing lives:
//   - A Disk never throws: each call returns a Status, or a Result with its
//     value (Status.h). A failure holds the system's own words after the
//     step that failed, "cannot read: Input/output error", and the Cause
//     that decides what the user can do about it. DumpFile makes a read and
//     a safe replace of these calls and hands on their Status, with words
//     of its own only where the calls alone do not tell ("no free name for
//     a new file beside it", "the new file is in place, but …").
//   - The core turns a failed Status into an error of the program's tree
//     (Exception.h): NandFlash throws IOError with the path, the Status's
//     words as the reason and a hint chosen by the Cause ("Close the
//     program that holds the file, then try again."). The dumps' contents
//     raise the tree's other errors.
//   - A run (RunSteps.h) catches every error of the tree and returns it as
//     its Failure, told for the file the run was working on, beside the
//     Notices of what did not stop it. Runs never print: the window shows a
//     Failure in its message box, and velarin-cli prints it and chooses the
//     exit status by its kind.
#pragma once

#include "Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velarin {

class Disk {
public:
    // An open file: a descriptor, or a handle on Windows.
    using Handle = std::intptr_t;

    // The path that names the program's standard input, as for most tools: a
    // dump piped in from another program, or "velarin-cli info - < dump.bin"
    // on Windows, where no file name stands for standard input. It is never
    // a regular file, nor the same file as another path.
    static constexpr const char* standardInput = "-";

    virtual ~Disk();

    // Reading.

    // Opens the file at `path`, or standard input, for reading. A folder
    // fails as "is a directory", with Cause::isDirectory; standard input
    // left to a terminal fails with Cause::notAFile, for nothing was piped in.
    virtual Result<Handle> openToRead(const std::string& path) = 0;
    // Reads at most `size` bytes of the open `file` into `data` and yields
    // how many it read, 0 at the end of the file. A pipe may yield fewer
    // bytes than it will go on to give.
    virtual Result<std::size_t> read(Handle file, std::uint8_t* data, std::size_t size) = 0;
    // True when both paths name one existing file, through links or
    // different spellings; false when either does not exist.
    virtual bool sameFile(const std::string& first, const std::string& second) = 0;
    // True when `path` names an existing regular file, whose reading ends by
    // itself; false for a pipe or a device, which may wait for a writer.
    virtual bool isRegularFile(const std::string& path) = 0;

    // Writing: the steps a replace is made of, one call each, so that a test
    // can make any of them fail.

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
    // Closes a file open for reading or for writing; the handle is gone
    // even when this fails.
    virtual Status close(Handle file) = 0;
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // Creates the folder `path` unless a folder is there already; its
    // parent must exist.
    virtual Status createDirectory(const std::string& path) = 0;
    // Makes a finished rename inside `directory` durable.
    virtual Status syncDirectory(const std::string& directory) = 0;
    virtual void remove(const std::string& path) = 0;
    // The system's number for this process, which keeps the new files it
    // makes beside a file apart from another program's.
    virtual unsigned long processId() = 0;
};

// The operating system's own files.
Disk& systemDisk();

// What ends a folder's name in a path on this system (on Windows either
// slash; elsewhere a backslash is a character of a name like any other),
// and the one it writes between a folder and a name.
extern const char* const folderSeparators;
extern const char folderSeparator;

// The folder part of `path`, before its last separator: "." for a bare
// name, and the separator itself for a name in the root.
std::string directoryOf(const std::string& path);
// The file `name` in the folder `folder`, joined by the system's separator
// unless the folder ends in a separator already.
std::string pathIn(const std::string& folder, const std::string& name);

} // namespace Velarin
