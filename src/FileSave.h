// The saves of the program's outputs, made of DumpFile's steps, which
// raise the program's errors: a file is put in place whole or not at all,
// a file it replaces that holds other bytes is first kept beside it, and a
// folder is made for files to go in. Every failure throws IOError naming
// the path, with a hint by what stood in the way.
#pragma once

#include "Disk.h"
#include "DumpFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Velarin::FileSave {

// What a save puts in place, as its failures name it.
extern const char* const savedImage;
extern const char* const savedFile;

// What to do when a file cannot be written, by what stood in the way;
// `room` says what takes how much of the disk.
std::string writingHint(Cause cause, const std::string& room);
// What saving takes of the disk: the `saved` (savedImage or savedFile) of
// `savedBytes`, and the copy kept of the `keptBytes` of the file it
// replaces, which lie on the disk together.
std::string roomTaken(const char* saved, std::size_t savedBytes, std::uint64_t keptBytes);
// Throws the failure of a save to `path` that takes `room` of the disk, as
// thrown at `file` and `line`; nothing when it succeeded.
void requireSaved(const Status& saved, const std::string& path, const std::string& room, const char* file, int line);

// A save of an image begun before it is known to be wanted: the image is
// written and synced at once where nothing shows it; finish() puts it at
// the path as a replace does, with its errors, and a save dropped
// unfinished leaves no file. The image must not change until finish() has
// returned or the save is dropped. Nothing the path held is lost: a file
// there that holds other bytes than the image is first kept beside it
// (DumpFile::keepCopy), and a file that cannot be read to be compared is
// not replaced.
class PendingSave {
public:
    PendingSave(const std::uint8_t* image, std::size_t size, const std::string& path, Disk& disk = systemDisk());
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    void finish();
    // The copy that finish() kept of the file it replaced, if any. A copy
    // kept for a save that failed goes with it, unless the image took the
    // file's place all the same (its folder could not be synced): the copy
    // is then all that is left of that file.
    const std::optional<std::string>& keptCopy() const { return kept; }

private:
    const std::uint8_t* image;
    std::size_t size;
    std::string path;
    Disk& disk;
    DumpFile::StagedReplace staged;
    std::optional<std::string> kept;
};

// Saves the `size` bytes of `data` to the file at `path` as a PendingSave
// does, and yields the copy kept of the file it replaced, if any, which
// takes no `reserved` path.
std::optional<std::string> saveFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                                    Disk& disk = systemDisk(), const DumpFile::ReservedPaths& reserved = {});
// Creates the folder `path` unless it is there.
void createFolder(const std::string& path, Disk& disk = systemDisk());

} // namespace Velarin::FileSave
