#include "DumpFile.h"

#include <cstring>
#include <functional>
#include <vector>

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
// How much readThrough reads at a time.
constexpr std::size_t readThroughChunk = std::size_t{1} << 20;

// The pieces a file to keep is compared and copied in.
constexpr std::size_t copyPiece = std::size_t{1} << 20;

// The names a kept copy of `path` may take, in the order they are tried:
// ".orig", ".orig.1", ".orig.2" and on, passing over the `reserved` ones.
std::string keptName(const std::string& path, int attempt, const ReservedPaths& reserved)
{
    for (int suffix = 0;; ++suffix) {
        std::string name = path + ".orig" + (suffix == 0 ? "" : "." + std::to_string(suffix));
        if (!(reserved && reserved(name)) && attempt-- == 0)
            return name;
    }
}

// Names the new file beside `target`; the serial keeps names apart within a run.
std::string siblingName(const std::string& target, unsigned long processId)
{
    static unsigned serial = 0;
    return target + ".velarin-" + std::to_string(processId) + "-" + std::to_string(serial++);
}

// Writes what a new file is to hold into it, open as `file`: the bytes to
// replace a file with, or the bytes of a file to keep.
using Contents = std::function<Status(Disk::Handle file)>;

Contents bytesOf(Disk& disk, const std::uint8_t* data, std::size_t size)
{
    return [&disk, data, size](Disk::Handle file) { return disk.write(file, data, size); };
}

// Reads the file at `path` to its end, handing each piece read to
// `take`, and closes it: a file of any size is read without being held
// whole. The failure that comes first is the one to tell.
Status readInPieces(Disk& disk, const std::string& path,
                    const std::function<Status(const std::uint8_t* piece, std::size_t size)>& take)
{
    const Result<Disk::Handle> file = disk.openToRead(path);
    if (!file.ok())
        return file.status();
    std::vector<std::uint8_t> piece(copyPiece);
    Status status = Status::success();
    for (;;) {
        const Result<std::size_t> got = disk.read(file.value(), piece.data(), piece.size());
        if (!got.ok() || got.value() == 0) {
            status = got.status();
            break;
        }
        status = take(piece.data(), got.value());
        if (!status.ok())
            break;
    }
    const Status closed = disk.close(file.value());
    return status.ok() ? closed : status;
}

// The bytes of the file at `path`, as they are.
Contents copyOf(Disk& disk, const std::string& path)
{
    return [&disk, path](Disk::Handle copy) {
        return readInPieces(disk, path, [&](const std::uint8_t* piece, std::size_t size) {
            return disk.write(copy, piece, size);
        });
    };
}

// Writes the contents to a file just created, syncs and closes it; the
// file is closed whatever fails.
Status writeAndClose(Disk& disk, Disk::Handle file, const Contents& contents)
{
    Status status = contents(file);
    if (status.ok())
        status = disk.sync(file);
    if (!status.ok()) {
        // The failure that came first is the one to tell.
        static_cast<void>(disk.close(file));
        return status;
    }
    return disk.close(file);
}

// Writes the contents to a new file under the first name `nameFor(attempt)`
// gives that no file has taken, synced and closed, and yields that name; on
// failure nothing is left.
template <typename NameFor>
Result<std::string> writeNewFile(Disk& disk, NameFor nameFor, const std::string& permissionsOf,
                                 const Contents& contents, const char* noFreeName)
{
    for (int attempt = 0; attempt < siblingAttempts; ++attempt) {
        const std::string name = nameFor(attempt);
        const Result<Disk::Handle> file = disk.create(name, permissionsOf);
        if (!file.ok() && file.status().cause() == Cause::nameTaken)
            continue;
        if (!file.ok())
            return file.status();
        const Status written = writeAndClose(disk, file.value(), contents);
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

// Writes and syncs the contents into a new file without a name in
// `directory` and yields it open; nothing where the system cannot make one
// or a step fails, the file then closed and gone.
std::optional<Disk::Handle> writeUnnamed(Disk& disk, const std::string& directory, const std::string& permissionsOf,
                                         const Contents& contents)
{
    const Result<Disk::Handle> file = disk.createUnnamed(directory, permissionsOf);
    if (!file.ok())
        return std::nullopt;
    if (!contents(file.value()).ok() || !disk.sync(file.value()).ok()) {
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

Result<std::uint64_t> readThrough(const std::string& path,
                                  const std::function<void(const std::uint8_t* data, std::size_t size)>& consume,
                                  Disk& disk)
{
    const Result<Disk::Handle> file = disk.openToRead(path);
    if (!file.ok())
        return file.status();
    std::vector<std::uint8_t> chunk(readThroughChunk);
    std::uint64_t fileSize = 0;
    for (;;) {
        const Result<std::size_t> got = disk.read(file.value(), chunk.data(), chunk.size());
        if (!got.ok()) {
            static_cast<void>(disk.close(file.value()));
            return got.status();
        }
        if (got.value() == 0)
            break;
        consume(chunk.data(), got.value());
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
    const Result<std::string> temporary = writeNewFile(disk, siblingNames(disk, target.value()), target.value(),
                                                       bytesOf(disk, data, size), noFreeSiblingName);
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
    written = writeUnnamed(disk, directoryOf(replaced.value()), replaced.value(), bytesOf(disk, data, size));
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

Result<std::optional<std::uint64_t>> differingFileSize(const std::string& path, const std::uint8_t* data,
                                                       std::size_t size, Disk& disk)
{
    if (!disk.isRegularFile(path))
        return std::optional<std::uint64_t>();
    std::uint64_t fileSize = 0;
    bool same = true;
    const Status compared = readInPieces(disk, path, [&](const std::uint8_t* piece, std::size_t pieceSize) {
        same = same && fileSize + pieceSize <= size && std::memcmp(piece, data + fileSize, pieceSize) == 0;
        fileSize += pieceSize;
        return Status::success();
    });
    if (!compared.ok())
        return compared;
    if (same && fileSize == size)
        return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(fileSize);
}

Result<std::string> keepCopy(const std::string& path, Disk& disk, const ReservedPaths& reserved)
{
    const auto nameFor = [&](int attempt) { return keptName(path, attempt, reserved); };
    const Contents contents = copyOf(disk, path);
    // Written without a name first, the copy shows only once it is whole: a
    // program stopped while writing it leaves nothing.
    std::optional<Result<std::string>> named;
    const std::optional<Disk::Handle> file = writeUnnamed(disk, directoryOf(path), path, contents);
    if (file)
        named = nameAndClose(disk, *file, nameFor, noFreeCopyName);
    const Result<std::string> kept = named ? *named : writeNewFile(disk, nameFor, path, contents, noFreeCopyName);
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
