// The runs on a Disk that fails: each reaches its files only through the
// Disk it is given, and tells a failure there as the error of the file it
// was working on, with the reason from the Disk and the hint for its cause.
#include "CompareRun.h"
#include "ExtractRun.h"
#include "GenerateRun.h"
#include "InfoRun.h"
#include "MergeRun.h"
#include "Messages.h"
#include "VerifyRun.h"

#include "support/FailingDisk.h"
#include "support/Platform.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace Velarin {
namespace {

using Testing::FailingDisk;
using Testing::ImageBuilder;
using Testing::TempDirectory;
using Step = FailingDisk::Step;

// The folder a new file beside a path goes into, and is synced with: on
// Windows either slash ends a folder's name; elsewhere a backslash is part
// of a name, and a file named so lies in the folder it was given in.
TEST(PathParts, FolderOfAPathAndAFileInAFolder)
{
    EXPECT_EQ(directoryOf("image.bin"), ".");
    EXPECT_EQ(directoryOf("/image.bin"), "/");
    EXPECT_EQ(directoryOf("dumps/image.bin"), "dumps");
    EXPECT_EQ(directoryOf("o\\ut.bin"), Testing::onWindows ? "o" : ".");
    EXPECT_EQ(directoryOf("dumps/o\\ut.bin"), Testing::onWindows ? "dumps/o" : "dumps");
    EXPECT_EQ(pathIn("dumps/", "a.bin"), "dumps/a.bin");
    EXPECT_EQ(pathIn("dumps", "a.bin"), Testing::onWindows ? "dumps\\a.bin" : "dumps/a.bin");
    EXPECT_EQ(pathIn("o\\", "a.bin"), Testing::onWindows ? "o\\a.bin" : "o\\/a.bin");
}

// A run on `disk`, and the failure it ended with.
using RunOn = std::function<std::optional<Failure>(Disk& disk)>;

// Whether the run ended as an IOError of `file` ends it, with this reason and hint.
testing::AssertionResult failedOn(const std::optional<Failure>& failure, const RunFile& file,
                                  const std::string& reason, const std::string& hint)
{
    if (!failure)
        return testing::AssertionFailure() << "the run did not fail";
    if (failure->kind != FailureKind::io || failure->role != file.role || failure->path != file.path ||
        failure->reason != reason || failure->hint != hint || Messages::failureMessage(*failure) != Messages::ioError(file.path))
        return testing::AssertionFailure() << "failed on " << failure->role << " '" << failure->path
                                           << "': " << failure->reason << " / " << failure->hint;
    return testing::AssertionSuccess();
}

class RunOnAFailingDisk : public testing::Test {
protected:
    RunOnAFailingDisk()
    {
        Testing::Scenarios::console().save(xbox);
        Testing::Scenarios::console().save(secondRead);
        ImageBuilder::saveBlankDump(device, {50});
    }

    const TempDirectory directory;
    const std::string xbox = directory.file("xbox.bin");
    // Another read of the console's chip, which merges with the first.
    const std::string secondRead = directory.file("xbox-2.bin");
    const std::string device = directory.file("halvorn.bin");
    const std::string output = directory.file("out.bin");
};

TEST_F(RunOnAFailingDisk, FailedReadEndsTheRunOnTheFileItWasReading)
{
    const struct {
        const char* name;
        Step step;
        Status failure;
        const char* hint;
    } failures[] = {
        {"a read that fails midway", Step::read, Status::cannot("read", "Input/output error"),
         "Read the chip again into a new file and choose that one."},
        {"a file another program holds", Step::openToRead,
         Status::cannot("open", "Sharing violation (another program is using the file)", Cause::inUse),
         "Close the program that holds the file, then try again."},
        {"a file the user may not read", Step::openToRead,
         Status::cannot("open", "Permission denied", Cause::notPermitted),
         "Check the file's permissions: give yourself the right to read it, run Velarin as a user who may, or "
         "choose another file."},
        // As standard input left to a terminal.
        {"no file to read", Step::openToRead, Status::failure("is a terminal", Cause::notAFile),
         "Pipe or redirect a dump into it: velarin-cli info - < dump.bin"},
    };
    const struct {
        const char* name;
        RunOn run;
        RunFile first;
    } runs[] = {
        {"generate", [&](Disk& disk) { return GenerateRun::run(xbox, device, output, disk).failure; },
         {Role::xbox, xbox}},
        {"verify", [&](Disk& disk) { return VerifyRun::run(xbox, device, std::nullopt, disk).failure; },
         {Role::image, xbox}},
        {"compare", [&](Disk& disk) { return CompareRun::run(xbox, device, disk).failure; }, {Role::dumpA, xbox}},
        {"merge", [&](Disk& disk) { return MergeRun::run({xbox, secondRead}, output, disk).failure; },
         {Role::read(0), xbox}},
        {"info", [&](Disk& disk) { return InfoRun::run(xbox, disk).failure; }, {Role::dump, xbox}},
        {"extract", [&](Disk& disk) { return ExtractRun::run(xbox, output, {}, disk).failure; },
         {Role::dump, xbox}},
    };
    for (const auto& f : failures) {
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(r.name) + ": " + f.name);
            FailingDisk disk(f.step, f.failure);
            EXPECT_TRUE(failedOn(r.run(disk), r.first, f.failure.message(), f.hint));
        }
    }
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox-2.bin", "xbox.bin"}));
}

// Generate saves over the Xbox 360 dump here, and merge over the Halvorn
// dump, beside a copy each keeps of it and removes again when the save fails.
TEST_F(RunOnAFailingDisk, FailedSaveEndsTheRunAndLeavesNoFile)
{
    const struct {
        const char* name;
        RunOn run;
        std::string output;
    } runs[] = {
        {"generate", [&](Disk& disk) { return GenerateRun::run(xbox, device, xbox, disk).failure; }, xbox},
        {"merge", [&](Disk& disk) { return MergeRun::run({xbox, secondRead}, output, disk).failure; }, output},
        {"merge over a file", [&](Disk& disk) { return MergeRun::run({xbox, secondRead}, device, disk).failure; },
         device},
    };
    const std::vector<std::uint8_t> xboxBytes = Testing::readFile(xbox);
    const std::vector<std::uint8_t> deviceBytes = Testing::readFile(device);
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        FailingDisk disk(Step::rename);
        EXPECT_TRUE(failedOn(r.run(disk), {Role::output, r.output}, FailingDisk::injected,
                             "Choose another folder or disk, then try again."));
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox-2.bin", "xbox.bin"}));
        EXPECT_EQ(Testing::readFile(xbox), xboxBytes);
        EXPECT_EQ(Testing::readFile(device), deviceBytes);
    }
}

// Extract stops at the folder, or at the first file, that it cannot write,
// and leaves no part of that file behind.
TEST_F(RunOnAFailingDisk, FailedExtractEndsTheRunOnTheFolderOrFileItWasWriting)
{
    const std::string folder = directory.file("files");
    const Status injected = Status::failure(FailingDisk::injected);
    const char* const otherHint = "Choose another folder or disk, then try again.";
    const struct {
        Step step;
        Status failure;
        const char* hint;
        RunFile failedOn;
        std::vector<std::string> entries;
    } failures[] = {
        {Step::createDirectory, injected, otherHint, {"folder", folder}, {}},
        {Step::createDirectory, Status::cannot("create the folder", "No such file or directory", Cause::notFound),
         "Choose a folder inside one that exists: only the last folder of the path is created.", {"folder", folder},
         {}},
        {Step::createDirectory, Status::cannot("create the folder", "Permission denied", Cause::notPermitted),
         "Choose a folder inside one you may write to: this one, or its disk, is read-only to you.",
         {"folder", folder}, {}},
        {Step::write, injected, otherHint, {"extracted file", folder + TempDirectory::separator + "kernel"},
         {"files"}},
        {Step::rename, injected, otherHint, {"extracted file", folder + TempDirectory::separator + "kernel"},
         {"files"}},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.failedOn.role + ": " + f.failure.message());
        FailingDisk disk(f.step, f.failure);
        const ExtractRun::Outcome outcome = ExtractRun::run(xbox, folder, {}, disk);
        EXPECT_TRUE(failedOn(outcome.failure, f.failedOn, f.failure.message(), f.hint));
        EXPECT_TRUE(outcome.files.empty());
        std::vector<std::string> entries = {"halvorn.bin", "xbox-2.bin", "xbox.bin"};
        entries.insert(entries.begin(), f.entries.begin(), f.entries.end());
        EXPECT_EQ(directory.entries(), entries);
        if (!f.entries.empty()) {
            EXPECT_EQ(TempDirectory::entriesOf(folder), std::vector<std::string>{});
        }
    }
}

} // namespace
} // namespace Velarin
