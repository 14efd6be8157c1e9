/*
 * Passes each disk call on to the system's disk unless its step is in `failing`, in which case the
 * stored `failure` is returned. The set is looked up anew on each call, so a test can change it
 * between calls on the same object. Most failing steps return before the system is reached and so
 * change nothing on disk; read, write and close do real work first. Calls that have no Step cannot
 * be made to fail here.
 */
#include "support/FailingDisk.h"

#include <utility>

namespace Velarin::Testing {

// In the initializers the inner names mean the parameters, which hide the members of the same
// name.
FailingDisk::FailingDisk(std::set<Step> failing, Status failure)
    : failing(std::move(failing)), failure(std::move(failure))
{
}

FailingDisk::FailingDisk(Step failing, Status failure) : FailingDisk(std::set<Step>{failing}, std::move(failure)) {}

Result<Disk::Handle> FailingDisk::openToRead(const std::string& path)
{
    if (fails(Step::openToRead))
        return failure;
    return system.openToRead(path);
}

Result<std::size_t> FailingDisk::read(Handle file, std::uint8_t* data, std::size_t size)
{
    if (!fails(Step::read))
        return system.read(file, data, size);
    // The result is dropped, so the caller gets the chosen failure even if this shorter read fails
    // itself. The half rounds down: 5 bytes asked for become 2, and 1 becomes 0.
    static_cast<void>(system.read(file, data, size / 2));
    return failure;
}

bool FailingDisk::sameFile(const std::string& first, const std::string& second)
{
    return system.sameFile(first, second);
}

bool FailingDisk::isRegularFile(const std::string& path) { return system.isRegularFile(path); }

Result<std::string> FailingDisk::resolveLinks(const std::string& path) { return system.resolveLinks(path); }

Status FailingDisk::checkReplaceable(const std::string& target) { return system.checkReplaceable(target); }

Result<Disk::Handle> FailingDisk::create(const std::string& path, const std::string& permissionsOf)
{
    if (fails(Step::create))
        return failure;
    return system.create(path, permissionsOf);
}

Result<Disk::Handle> FailingDisk::createUnnamed(const std::string& directory, const std::string& permissionsOf)
{
    if (fails(Step::createUnnamed))
        return failure;
    return system.createUnnamed(directory, permissionsOf);
}

Status FailingDisk::name(Handle file, const std::string& path)
{
    // On failure the system is not asked, so nothing appears at `path`.
    return fails(Step::name) ? failure : system.name(file, path);
}

Status FailingDisk::write(Handle file, const std::uint8_t* data, std::size_t size)
{
    if (!fails(Step::write))
        return system.write(file, data, size);
    // These bytes really go to the file, so a caller that gives up has a partial file to deal
    // with: of 4096 bytes, 2048 are passed on.
    static_cast<void>(system.write(file, data, size / 2));
    return failure;
}

Status FailingDisk::sync(Handle file) { return fails(Step::sync) ? failure : system.sync(file); }

Status FailingDisk::close(Handle file)
{
    // Closing comes before the check, or an injected failure would leak the system's handle.
    const Status closed = system.close(file);
    return fails(Step::close) ? failure : closed;
}

Status FailingDisk::rename(const std::string& from, const std::string& to)
{
    // A failing rename leaves both paths as they were.
    return fails(Step::rename) ? failure : system.rename(from, to);
}

Status FailingDisk::createDirectory(const std::string& path)
{
    return fails(Step::createDirectory) ? failure : system.createDirectory(path);
}

Status FailingDisk::syncDirectory(const std::string& directory)
{
    return fails(Step::syncDirectory) ? failure : system.syncDirectory(directory);
}

// Still works after an injected failure, so a caller can clear away what it left.
void FailingDisk::remove(const std::string& path) { system.remove(path); }

unsigned long FailingDisk::processId() { return system.processId(); }

} // namespace Velarin::Testing
