// The system's disk, but for the calls a test makes fail: each then returns
// the failure the test chose, so that what a failing disk leaves behind, and
// what the user is told of it, can be seen on every system.
#pragma once

#include "Disk.h"

#include <set>
#include <string>

namespace Velarin::Testing {

class FailingDisk : public Disk {
public:
    enum class Step { openToRead, read, create, createUnnamed, write, sync, close, name, rename, syncDirectory, createDirectory };

    static inline const std::string injected = "cannot do it: injected failure";

    explicit FailingDisk(std::set<Step> failing, Status failure = Status::failure(injected));
    explicit FailingDisk(Step failing, Status failure = Status::failure(injected));

    // The steps that fail from now on.
    std::set<Step> failing;

    Result<Handle> openToRead(const std::string& path) override;
    // Half the bytes asked for arrive before the failure, as from a disk
    // that fails midway.
    Result<std::size_t> read(Handle file, std::uint8_t* data, std::size_t size) override;
    bool sameFile(const std::string& first, const std::string& second) override;
    bool isRegularFile(const std::string& path) override;
    Result<std::string> resolveLinks(const std::string& path) override;
    Status checkReplaceable(const std::string& target) override;
    Result<Handle> create(const std::string& path, const std::string& permissionsOf) override;
    Result<Handle> createUnnamed(const std::string& directory, const std::string& permissionsOf) override;
    Status name(Handle file, const std::string& path) override;
    // Half the bytes reach the file before the failure, as on a full disk.
    Status write(Handle file, const std::uint8_t* data, std::size_t size) override;
    Status sync(Handle file) override;
    // The file is closed either way, as by a close that reports a late write error.
    Status close(Handle file) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status createDirectory(const std::string& path) override;
    Status syncDirectory(const std::string& directory) override;
    void remove(const std::string& path) override;
    unsigned long processId() override;

private:
    bool fails(Step step) const { return failing.count(step) != 0; }

    Status failure;
    Disk& system = systemDisk();
};

} // namespace Velarin::Testing
