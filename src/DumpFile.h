// Whole-file reading and crash-safe replacing of dump files, and keeping a
// copy of a file that a replace would lose, made of a Disk's calls: the
// steps hold alike on every system, and a Disk that fails where a test
// wants shows what each failure leaves. Each returns a Status,
// or a Result that holds its value when it succeeded, for the caller to
// raise the program's error from.
#pragma once

#include "Disk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Velarin::DumpFile {

// Reads the file, or standard input (Disk::standardInput), to its end: its
// first `size` bytes into `data`; the rest is only counted. Yields how many
// bytes the file held: all of them are read, so that pipes and devices,
// which have no size of their own, count alike. A file shorter than `size`
// is no failure: its size tells.
Result<std::uint64_t> readPrefix(const std::string& path, std::uint8_t* data, std::size_t size,
                                 Disk& disk = systemDisk());

// Reads the file, or standard input, to its end, handing each piece read
// to `consume` in order; yields how many bytes the file held.
Result<std::uint64_t> readThrough(const std::string& path,
                                  const std::function<void(const std::uint8_t* data, std::size_t size)>& consume,
                                  Disk& disk = systemDisk());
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
Status replace(const std::string& path, const std::uint8_t* data, std::size_t size, Disk& disk = systemDisk());

// A replace begun before it is known to be wanted. The bytes are written
// and synced at once to a file without a name beside the file they are to
// replace: nothing of them shows until commit(), and a replace that is
// dropped, or a program stopped before it commits, leaves nothing. Where
// the system or the disk has no such files, or writing ahead fails,
// commit() makes the whole replace itself, and tells what fails. The bytes
// must not change until commit() has returned or the replace is dropped.
class StagedReplace {
public:
    StagedReplace(const std::string& path, const std::uint8_t* data, std::size_t size, Disk& disk = systemDisk());
    StagedReplace(const StagedReplace&) = delete;
    StagedReplace& operator=(const StagedReplace&) = delete;
    ~StagedReplace();

    // Puts the bytes at `path` with replace()'s guarantees and failures.
    Status commit();

private:
    std::string path;
    const std::uint8_t* data;
    std::size_t size;
    Disk& disk;
    // When written ahead: the unnamed file that holds the bytes, and the
    // file it is to replace, where `path`'s links end.
    std::optional<Disk::Handle> written;
    std::string target;
};

// Compares the file at `path` with the `size` bytes of `data` that are to
// replace it, reading it to its end, and yields its size when it holds
// other bytes, which a replace would lose. Yields nothing when it holds
// those very bytes, or when no regular file is there: nothing, or a
// folder, a device or a pipe, which replace() refuses to put a file in
// place of (a pipe is never opened: that could wait for its writer). A
// file that cannot be read fails: what it would lose is unknown.
Result<std::optional<std::uint64_t>> differingFileSize(const std::string& path, const std::uint8_t* data,
                                                       std::size_t size, Disk& disk = systemDisk());

// Tells the paths that a copy kept beside a file must not take: those of
// other files the caller is about to write there.
using ReservedPaths = std::function<bool(const std::string& path)>;

// Copies the file at `path` to a new file beside it that takes no existing
// file's place: "<path>.orig", or else "<path>.orig.1", ".orig.2" and on,
// the first name that is free and not `reserved`. A link at `path` is read
// through: the copy holds its target's bytes. The copy is synced with its
// folder before this yields its name; on failure nothing is left. Where the
// system can make files without a name, the copy is written as one and
// named once whole, so that a program stopped meanwhile leaves nothing either.
Result<std::string> keepCopy(const std::string& path, Disk& disk = systemDisk(),
                             const ReservedPaths& reserved = {});

} // namespace Velarin::DumpFile
