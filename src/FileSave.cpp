#include "FileSave.h"

#include "Exception.h"
#include "Text.h"

#include <functional>

namespace Velarin::FileSave {

namespace {

const char* const sourceFile = ".\\src\\FileSave";

std::string keepCopyFailure(const std::string& words)
{
    return "cannot keep a copy of the file it replaces: " + words;
}

// What to do when the file a save would replace cannot be read to be kept.
std::string unreadableReplacedHint(Cause cause, const std::string& room)
{
    if (cause == Cause::notPermitted)
        return "Choose another name, or make this file readable to you: a file that is replaced is first kept as "
               "a copy, and this one cannot be read.";
    return writingHint(cause, room);
}

// What to do when a folder cannot be created. Only the last folder of a
// path is: one mistyped name above it would otherwise make a tree of
// folders where the user did not look.
std::string newFolderHint(Cause cause)
{
    if (cause == Cause::notFound)
        return "Choose a folder inside one that exists: only the last folder of the path is created.";
    if (cause == Cause::notPermitted)
        return "Choose a folder inside one you may write to: this one, or its disk, is read-only to you.";
    return writingHint(cause, "a new folder");
}

const char* const notConfirmedHint =
    "Check the disk before using the new file: the system could not confirm that it is stored.";

// Puts the `size` bytes of `data`, the `saved` ("image" or "file"), at
// `path` with `commit`, first keeping in `kept` a copy of a file there that
// holds other bytes, under a name not `reserved`. The copy goes when the
// commit fails, unless the new bytes took the file's place.
void replaceKeepingCopy(const std::string& path, const char* saved, const std::uint8_t* data, std::size_t size,
                        Disk& disk, const DumpFile::ReservedPaths& reserved, const std::function<Status()>& commit,
                        std::optional<std::string>& kept)
{
    const Result<std::optional<std::uint64_t>> replaced = DumpFile::differingFileSize(path, data, size, disk);
    if (!replaced.ok())
        throw IOError(sourceFile, __LINE__, path, keepCopyFailure(replaced.status().message()),
                      unreadableReplacedHint(replaced.status().cause(), roomTaken(saved, size, 0)));
    const std::string room = roomTaken(saved, size, replaced.value().value_or(0));
    if (replaced.value()) {
        const Result<std::string> copy = DumpFile::keepCopy(path, disk, reserved);
        if (!copy.ok())
            throw IOError(sourceFile, __LINE__, path, keepCopyFailure(copy.status().message()),
                          writingHint(copy.status().cause(), room));
        kept = copy.value();
    }
    const Status committed = commit();
    if (!committed.newBytesInPlace() && kept) {
        disk.remove(*kept);
        kept.reset();
    }
    requireSaved(committed, path, room, sourceFile, __LINE__);
}

} // namespace

const char* const savedImage = "image";
const char* const savedFile = "file";

std::string writingHint(Cause cause, const std::string& room)
{
    switch (cause) {
    case Cause::notFound:
        return "Choose another folder: this one does not exist.";
    case Cause::isDirectory:
        return "Choose a file name, not a folder.";
    case Cause::notAFolder:
        return "Choose a folder, or a name no file has: a file is never replaced by a folder.";
    case Cause::notAFile:
        return "Choose the name of a file: the image is saved to a file, never into a device or a pipe.";
    case Cause::notPermitted:
        return "Choose another folder, one you may write to: this file, its folder or the disk is read-only.";
    case Cause::noSpace:
        return "Free space on that disk (" + room + ") or choose another folder.";
    case Cause::inUse:
        return "Close the program that holds the file, or choose another name.";
    case Cause::badName:
        return "Choose another file name.";
    case Cause::nameTaken:
    case Cause::other:
        break;
    }
    return "Choose another folder or disk, then try again.";
}

std::string roomTaken(const char* saved, std::size_t savedBytes, std::uint64_t keptBytes)
{
    return keptBytes != 0 ? std::string("the copy and the new ") + saved + " take " +
                                Text::grouped(savedBytes + keptBytes) + " bytes"
                          : std::string("the ") + saved + " takes " + Text::grouped(savedBytes) + " bytes";
}

void requireSaved(const Status& saved, const std::string& path, const std::string& room, const char* file, int line)
{
    if (saved.ok())
        return;
    if (saved.newBytesInPlace())
        throw IOError(file, line, path, saved.message(), notConfirmedHint);
    throw IOError(file, line, path, saved.message(), writingHint(saved.cause(), room));
}

PendingSave::PendingSave(const std::uint8_t* image, std::size_t size, const std::string& path, Disk& disk)
    : image(image), size(size), path(path), disk(disk), staged(path, image, size, disk)
{
}

void PendingSave::finish()
{
    replaceKeepingCopy(path, savedImage, image, size, disk, {},
                       [&] { return staged.commit(); }, kept);
}

std::optional<std::string> saveFile(const std::string& path, const std::uint8_t* data, std::size_t size, Disk& disk,
                                    const DumpFile::ReservedPaths& reserved)
{
    std::optional<std::string> kept;
    replaceKeepingCopy(path, savedFile, data, size, disk, reserved,
                       [&] { return DumpFile::replace(path, data, size, disk); }, kept);
    return kept;
}

void createFolder(const std::string& path, Disk& disk)
{
    const Status created = disk.createDirectory(path);
    if (!created.ok())
        throw IOError(sourceFile, __LINE__, path, created.message(), newFolderHint(created.cause()));
}

} // namespace Velarin::FileSave
