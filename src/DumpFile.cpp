#include "DumpFile.h"

namespace Velarin::DumpFile {

namespace {

// --- Texts ------------------------------------------------------------------

const char* const noFreeSiblingName = "no free name for a new file beside it";
const char* const noFreeCopyName = "no free name for a copy beside it";

std::string inPlaceBut(const std::string& failure)
{
    return "the new file is in place, but " + failure;
}

// --- The steps --------------------------------------------------------------

constexpr int siblingAttempts = 100;

constexpr std::size_t tailChunk = std::size_t{1} << 16;

// The names a kept copy of `path` may take, in the order they are tried.
std::string keptName(const std::string& path, int attempt)
{
    return path + ".orig" + (attempt == 0 ? "" : "." + std::to_string(attempt));
}

// Names the new file beside `target`; the serial keeps names apart within a run.
std::string siblingName(const std::string& target, unsigned long processId)
{
    static unsigned serial = 0;
    return target + ".velarin-" + std::to_string(processId) + "-" + std::to_string(serial++);
}

// Writes all bytes to a file just created, syncs and closes it; the file is
// closed whatever fails.
Status writeAndClose(Disk& disk, Disk::Handle file, const std::uint8_t* data, std::size_t size)
{
    Status status = disk.write(file, data, size);
    if (status.ok())
        status = disk.sync(file);
    if (!status.ok()) {
        // The failure that came first is the one to tell.
        static_cast<void>(disk.close(file));
        return status;
    }
    return disk.close(file);
}

// Writes all bytes to a new file under the first name `nameFor(attempt)`
// gives that no file has taken, synced and closed, and yields that name; on
// failure nothing is left.
template <typename NameFor>
Result<std::string> writeNewFile(Disk& disk, NameFor nameFor, const std::string& permissionsOf,
                                 const std::uint8_t* data, std::size_t size, const char* noFreeName)
{
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        const std::string name = nameFor(attempt);
        const Result<Disk::Handle> file = disk.create(name, permissionsOf);
        if (!file.ok() && file.status().cause() == Cause::nameTaken)
            continue;
        if (!file.ok())
            return file.status();
        const Status written = writeAndClose(disk, file.value(), data, size);
        if (!written.ok()) {
            disk.remove(name);
            return written;
        }
        return name;
    }
    return Status::cannot(Step::create, noFreeName);
}

// The file that writing to `path` replaces, where its links end, once it
// is known that a new file may take its place.
Result<std::string> replaceableTarget(Disk& disk, const std::string& path)
{
    const Result<std::string> target = disk.resolveLinks(path);
    if (!target.ok())
        return target;
    const Status replaceable = disk.checkReplaceable(target.value());
    if (!replaceable.ok())
        return replaceable;
    return target;
}

// The names a new file beside `target` may take, in the order they are tried.
auto siblingNames(Disk& disk, const std::string& target)
{
    return [&disk, &target](int) { return siblingName(target, disk.processId()); };
}

// Renames the new file `temporary` over `target` and makes that durable;
// the new file is removed when the rename fails.
Status putInPlace(Disk& disk, const std::string& temporary, const std::string& target)
{
    const Status renamed = disk.rename(temporary, target);
    if (!renamed.ok()) {
        disk.remove(temporary);
        return renamed;
    }
    const Status synced = disk.syncDirectory(directoryOf(target));
    if (!synced.ok())
        return Status::failureInPlace(inPlaceBut(synced.message()), synced.cause());
    return Status::success();
}

// Writes and syncs the bytes into a new file without a name in `directory`
// and yields it open; nothing where the system cannot make one or a step
// fails, the file then closed and gone.
std::optional<Disk::Handle> writeUnnamed(Disk& disk, const std::string& directory, const std::string& permissionsOf,
                                         const std::uint8_t* data, std::size_t size)
{
    const Result<Disk::Handle> file = disk.createUnnamed(directory, permissionsOf);
    if (!file.ok())
        return std::nullopt;
    if (!disk.write(file.value(), data, size).ok() || !disk.sync(file.value()).ok()) {
        static_cast<void>(disk.close(file.value()));
        return std::nullopt;
    }
    return file.value();
}

// Gives the unnamed `file` the first name `nameFor(attempt)` gives that no
// file has taken, closes it and yields the name, or the failure to tell.
// Yields nothing where it cannot be named at all, as on a system without
// /proc: the file is closed and gone then, for the caller to write the
// bytes again the plain way.
template <typename NameFor>
std::optional<Result<std::string>> nameAndClose(Disk& disk, Disk::Handle file, NameFor nameFor,
                                                const char* noFreeName)
{
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        const std::string name = nameFor(attempt);
        const Status named = disk.name(file, name);
        if (!named.ok() && named.cause() == Cause::nameTaken)
            continue;
        if (!named.ok()) {
            static_cast<void>(disk.close(file));
            return std::nullopt;
        }
        const Status closed = disk.close(file);
        if (!closed.ok()) {
            disk.remove(name);
            return Result<std::string>(closed);
        }
        return Result<std::string>(name);
    }
    static_cast<void>(disk.close(file));
    return Result<std::string>(Status::cannot(Step::create, noFreeName));
}

} // namespace

Result<std::uint64_t> readPrefix(const std::string& path, std::uint8_t* data, std::size_t size, Disk& disk)
{
    const Result<Disk::Handle> file = disk.openToRead(path);
    if (!file.ok())
        return file.status();
    std::uint64_t fileSize = 0;
    std::uint8_t tail[tailChunk];
    for (;;) {
        const bool intoImage = fileSize < size;
        std::uint8_t* into = intoImage ? data + fileSize : tail;
        const std::size_t room = intoImage ? size - static_cast<std::size_t>(fileSize) : sizeof tail;
        const Result<std::size_t> got = disk.read(file.value(), into, room);
        if (!got.ok()) {
            // The failure that came first is the one to tell.
            static_cast<void>(disk.close(file.value()));
            return got.status();
        }
        if (got.value() == 0)
            break;
        fileSize += got.value();
    }
    const Status closed = disk.close(file.value());
    if (!closed.ok())
        return closed;
    return fileSize;
}

Status replace(const std::string& path, const std::uint8_t* data, std::size_t size, Disk& disk)
{
    const Result<std::string> target = replaceableTarget(disk, path);
    if (!target.ok())
        return target.status();
    const Result<std::string> temporary =
        writeNewFile(disk, siblingNames(disk, target.value()), target.value(), data, size, noFreeSiblingName);
    if (!temporary.ok())
        return temporary.status();
    return putInPlace(disk, temporary.value(), target.value());
}

StagedReplace::StagedReplace(const std::string& path, const std::uint8_t* data, std::size_t size, Disk& disk)
    : path(path), data(data), size(size), disk(disk)
{
    // Whatever fails here fails again in the plain replace that commit()
    // then makes, which tells it.
    const Result<std::string> replaced = replaceableTarget(disk, path);
    if (!replaced.ok())
        return;
    written = writeUnnamed(disk, directoryOf(replaced.value()), replaced.value(), data, size);
    target = replaced.value();
}

StagedReplace::~StagedReplace()
{
    // Unnamed, the file goes with its last descriptor.
    if (written)
        static_cast<void>(disk.close(*written));
}

Status StagedReplace::commit()
{
    if (!written)
        return replace(path, data, size, disk);
    const Disk::Handle file = *written;
    written.reset();
    // Named beside the target first: a name given to a file cannot replace another.
    const std::optional<Result<std::string>> temporary =
        nameAndClose(disk, file, siblingNames(disk, target), noFreeSiblingName);
    if (!temporary)
        return replace(path, data, size, disk);
    if (!temporary->ok())
        return temporary->status();
    return putInPlace(disk, temporary->value(), target);
}

Result<std::string> keepCopy(const std::string& path, const std::uint8_t* data, std::size_t size, Disk& disk)
{
    const auto nameFor = [&](int attempt) { return keptName(path, attempt); };
    // Written without a name first, the copy shows only once it is whole: a
    // program stopped while writing it leaves nothing.
    std::optional<Result<std::string>> named;
    const std::optional<Disk::Handle> file = writeUnnamed(disk, directoryOf(path), path, data, size);
    if (file)
        named = nameAndClose(disk, *file, nameFor, noFreeCopyName);
    const Result<std::string> kept = named ? *named : writeNewFile(disk, nameFor, path, data, size, noFreeCopyName);
    if (!kept.ok())
        return kept;
    const Status synced = disk.syncDirectory(directoryOf(kept.value()));
    if (!synced.ok()) {
        disk.remove(kept.value());
        return synced;
    }
    return kept;
}

} // namespace Velarin::DumpFile
