// Replacing a dump file: every step of the save failing in turn, plain and
// written ahead, symbolic links at the output path, and files the user may
// not write.
#include "DumpFile.h"

#include "Exception.h"
#include "support/FailingDisk.h"
#include "support/Platform.h"
#include "support/RandomBytes.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Velarin::DumpFile {
namespace {

using Testing::FailingDisk;
using Testing::fsPath;
using Testing::readFile;
using Testing::TempDirectory;
using Testing::writeFile;
using Bytes = std::vector<std::uint8_t>;
using Step = FailingDisk::Step;

const Bytes oldBytes(3000, 0x11);
const Bytes newBytes(5000, 0x22);

Status save(const std::string& path, Disk& disk = systemDisk())
{
    return replace(path, newBytes.data(), newBytes.size(), disk);
}

testing::AssertionResult succeeded(const Status& status)
{
    if (status.ok())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "failed: " << status.message();
}

testing::AssertionResult failedWith(const Status& status, const std::string& message)
{
    if (status.ok())
        return testing::AssertionFailure() << "succeeded";
    if (status.message() != message)
        return testing::AssertionFailure() << "failed with \"" << status.message() << "\"";
    return testing::AssertionSuccess();
}

struct StepCase {
    const char* name;
    Step step;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class FailingStep : public testing::TestWithParam<StepCase> {};

TEST_P(FailingStep, LeavesTheOldFileAndNoTemporaryFile)
{
    TempDirectory directory;
    writeFile(directory.file("out.bin"), oldBytes);
    FailingDisk disk(GetParam().step);
    const Status saved = save(directory.file("out.bin"), disk);
    EXPECT_TRUE(failedWith(saved, FailingDisk::injected));
    EXPECT_FALSE(saved.newBytesInPlace());
    EXPECT_EQ(readFile(directory.file("out.bin")), oldBytes);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStep,
                         testing::Values(StepCase{"Create", Step::create}, StepCase{"Write", Step::write},
                                         StepCase{"Sync", Step::sync}, StepCase{"Close", Step::close},
                                         StepCase{"Rename", Step::rename}),
                         [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// Written ahead, the new file shows nowhere until it is committed, and a
// replace dropped uncommitted leaves the old file as it was.
TEST(StagedReplace, ShowsNothingUntilCommittedAndLeavesNothingWhenDropped)
{
    TempDirectory directory;
    const std::string path = directory.file("out.bin");
    writeFile(path, oldBytes);
    {
        const StagedReplace dropped(path, newBytes.data(), newBytes.size());
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
    }
    EXPECT_EQ(readFile(path), oldBytes);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});

    FailingDisk disk(std::set<Step>{});
    StagedReplace staged(path, newBytes.data(), newBytes.size(), disk);
    EXPECT_EQ(readFile(path), oldBytes);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
    // The bytes are on the disk already: committing creates and writes
    // nothing. Windows has no unnamed files to write ahead: there the commit
    // makes the whole replace.
    if (!Testing::onWindows)
        disk.failing = {Step::create, Step::write};
    EXPECT_TRUE(succeeded(staged.commit()));
    EXPECT_EQ(readFile(path), newBytes);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
}

struct StagedStepCase {
    const char* name;
    Step step;
    // Writing ahead is only a way to be quicker: without it, the replace
    // is made the plain way.
    bool replaceSucceeds;
};

void PrintTo(const StagedStepCase& c, std::ostream* out) { *out << c.name; }

class FailingStagedStep : public testing::TestWithParam<StagedStepCase> {};

TEST_P(FailingStagedStep, FailsAsAPlainReplaceOrFallsBackToOne)
{
    TempDirectory directory;
    const std::string path = directory.file("out.bin");
    writeFile(path, oldBytes);
    FailingDisk disk(GetParam().step);
    StagedReplace staged(path, newBytes.data(), newBytes.size(), disk);
    const Status committed = staged.commit();
    if (GetParam().replaceSucceeds) {
        EXPECT_TRUE(succeeded(committed));
        EXPECT_EQ(readFile(path), newBytes);
    } else {
        EXPECT_TRUE(failedWith(committed, FailingDisk::injected));
        EXPECT_EQ(readFile(path), oldBytes);
    }
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStagedStep,
    testing::Values(StagedStepCase{"CreateUnnamed", Step::createUnnamed, true},
                    StagedStepCase{"Name", Step::name, true}, StagedStepCase{"Write", Step::write, false},
                    StagedStepCase{"Sync", Step::sync, false}, StagedStepCase{"Close", Step::close, false},
                    StagedStepCase{"Rename", Step::rename, false}),
    [](const testing::TestParamInfo<StagedStepCase>& info) { return std::string(info.param.name); });

// A kept copy holds the file's bytes, in pieces for a file larger than
// one, takes the first free name and, when a step fails, leaves nothing. It
// is written without a name first, so that it shows only once whole, and
// the plain way where no unnamed file can be made or named.
TEST(KeepCopy, TakesAFreeNameOrLeavesNothing)
{
    TempDirectory directory;
    const Bytes held = Testing::randomBytes((std::size_t{5} << 20) / 2, 7);
    writeFile(directory.file("xbox.bin"), held);
    writeFile(directory.file("xbox.bin.orig"), oldBytes);
    const Result<std::string> kept = keepCopy(directory.file("xbox.bin"));
    ASSERT_TRUE(succeeded(kept.status()));
    EXPECT_EQ(kept.value(), directory.file("xbox.bin.orig.1"));
    EXPECT_EQ(readFile(kept.value()), held);
    EXPECT_EQ(readFile(directory.file("xbox.bin.orig")), oldBytes);

    const struct {
        const char* name;
        Step failing;
        bool kept;
    } cases[] = {
        // Windows has no unnamed files: a copy is always created by name there.
        {"create", Step::create, !Testing::onWindows},
        {"createUnnamed", Step::createUnnamed, true},
        {"name", Step::name, true},
        {"openToRead", Step::openToRead, false},
        {"read", Step::read, false},
        {"write", Step::write, false},
        {"sync", Step::sync, false},
        {"close", Step::close, false},
        {"syncDirectory", Step::syncDirectory, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("failing: ") + c.name);
        FailingDisk disk(c.failing);
        const Result<std::string> copy = keepCopy(directory.file("xbox.bin"), disk);
        if (c.kept) {
            ASSERT_TRUE(succeeded(copy.status()));
            EXPECT_EQ(copy.value(), directory.file("xbox.bin.orig.2"));
            EXPECT_EQ(readFile(copy.value()), held);
            std::filesystem::remove(fsPath(copy.value()));
        } else {
            EXPECT_TRUE(failedWith(copy.status(), FailingDisk::injected));
        }
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{"xbox.bin", "xbox.bin.orig", "xbox.bin.orig.1"}));
    }
}

// What a replace by newBytes would lose at a path: the size of a file that
// holds anything else; nothing for the same bytes, or where there is no
// regular file to lose.
TEST(DifferingFileSize, IsTheSizeOfAFileThatHoldsOtherBytes)
{
    TempDirectory directory;
    std::filesystem::create_directory(fsPath(directory.file("folder")));
    Bytes oneByteOff = newBytes;
    oneByteOff[4999] ^= 0x01;
    Bytes longer = newBytes;
    longer.push_back(0x22);
    const struct {
        const char* name;
        std::optional<Bytes> held; // none: no file written
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"missing.bin", std::nullopt, std::nullopt},
        {"folder", std::nullopt, std::nullopt},
        {"same.bin", newBytes, std::nullopt},
        {"other.bin", oldBytes, 3000},
        {"empty.bin", Bytes(), 0},
        {"last-byte.bin", oneByteOff, 5000},
        {"longer.bin", longer, 5001},
    };
    for (const auto& c : cases) {
        if (c.held)
            writeFile(directory.file(c.name), *c.held);
        const Result<std::optional<std::uint64_t>> size =
            differingFileSize(directory.file(c.name), newBytes.data(), newBytes.size());
        ASSERT_TRUE(succeeded(size.status())) << c.name;
        EXPECT_EQ(size.value(), c.size) << c.name;
    }

    // A file that cannot be read holds what is not known.
    FailingDisk disk(Step::read);
    EXPECT_TRUE(failedWith(
        differingFileSize(directory.file("same.bin"), newBytes.data(), newBytes.size(), disk).status(),
        FailingDisk::injected));

#ifndef _WIN32
    // A pipe is never opened: that would wait for a writer.
    Testing::makeNamedPipe(directory.file("pipe"));
    const Result<std::optional<std::uint64_t>> pipe =
        differingFileSize(directory.file("pipe"), newBytes.data(), newBytes.size());
    ASSERT_TRUE(succeeded(pipe.status()));
    EXPECT_EQ(pipe.value(), std::nullopt);
#endif
}

// A pipe has no size of its own: it is read to its end, and every byte counts.
TEST(ReadPrefix, ReadsAPipeToItsEnd)
{
    VELARIN_SKIP_ON_WINDOWS(Testing::noNamedPipesOnWindows);
    TempDirectory directory;
    const std::string pipe = directory.file("pipe");
    Testing::makeNamedPipe(pipe);
    Bytes sent(200000);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    std::thread writer([&] { writeFile(pipe, sent); });
    Bytes prefix(100000);
    const Result<std::uint64_t> fileSize = readPrefix(pipe, prefix.data(), prefix.size());
    writer.join();
    ASSERT_TRUE(succeeded(fileSize.status()));
    EXPECT_EQ(fileSize.value(), sent.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), sent.begin()));
}

// generate, verify, compare and merge refuse one file given twice, however
// it is named: through another path to its folder, a link, and on Windows,
// whose names ignore letter case, in other letters or separators.
TEST(SameFile, SeesThroughOtherNamesOfOneFile)
{
    TempDirectory directory;
    const std::string dump = directory.file("dump.bin");
    writeFile(dump, oldBytes);
    writeFile(directory.file("other.bin"), oldBytes);
    std::filesystem::create_directory(fsPath(directory.file("sub")));
    std::filesystem::create_hard_link(fsPath(dump), fsPath(directory.file("hard.bin")));
    Testing::makeLink(dump, directory.file("link.bin"));
    const std::string separator = Testing::onWindows ? "\\" : "/";
    std::string otherSeparators = dump;
    std::replace(otherSeparators.begin(), otherSeparators.end(), '\\', '/');

    const struct {
        std::string name;
        bool same;
    } cases[] = {
        {directory.file("." + separator + "dump.bin"), true},
        {directory.file("sub" + separator + ".." + separator + "dump.bin"), true},
        {directory.file("hard.bin"), true},
        {directory.file("link.bin"), true},
        {otherSeparators, true},
        {directory.file("DUMP.BIN"), Testing::onWindows},
        {directory.file("other.bin"), false},
        {directory.file("missing.bin"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemDisk().sameFile(dump, c.name), c.same) << c.name;
        EXPECT_EQ(systemDisk().sameFile(c.name, dump), c.same) << c.name;
    }
}

// Windows names files in UTF-16: a path that is not valid UTF-8 names no
// file there and is refused as such; elsewhere its bytes are the name.
TEST(ReadPrefix, PathsThatAreNotUtf8)
{
    TempDirectory directory;
    const std::string path = directory.file("dump-\xFF.bin");
    Bytes prefix(10);
    if (Testing::onWindows) {
        EXPECT_TRUE(failedWith(readPrefix(path, prefix.data(), prefix.size()).status(),
                               "cannot open: the path is not valid UTF-8"));
        EXPECT_TRUE(failedWith(replace(path, newBytes.data(), newBytes.size()),
                               "cannot create: the path is not valid UTF-8"));
        EXPECT_EQ(directory.entries(), std::vector<std::string>{});
    } else {
        EXPECT_TRUE(succeeded(replace(path, newBytes.data(), newBytes.size())));
        const Result<std::uint64_t> read = readPrefix(path, prefix.data(), prefix.size());
        ASSERT_TRUE(succeeded(read.status()));
        EXPECT_EQ(read.value(), newBytes.size());
    }
}

// A failure has no value to hand, and a success always has one.
TEST(Result, HoldsAValueOnlyOnSuccess)
{
    const Result<std::uint64_t> failure = Status::failure("cannot open: No such file or directory", Cause::notFound);
    EXPECT_THROW(failure.value(), LogicException);
    EXPECT_THROW(static_cast<void>(Result<std::uint64_t>(Status::success())), LogicException);
}

TEST(Replace, FailedFolderSyncIsReportedWithTheNewFileInPlace)
{
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "written ahead" : "plain");
        TempDirectory directory;
        const std::string path = directory.file("out.bin");
        writeFile(path, oldBytes);
        FailingDisk disk(Step::syncDirectory);
        const Status saved = staged ? StagedReplace(path, newBytes.data(), newBytes.size(), disk).commit()
                                    : save(path, disk);
        EXPECT_TRUE(failedWith(saved, "the new file is in place, but " + FailingDisk::injected));
        // What the caller keeps depends on it: a kept copy of the replaced
        // file is now its only copy.
        EXPECT_TRUE(saved.newBytesInPlace());
        EXPECT_EQ(readFile(path), newBytes);
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
    }
}

TEST(Replace, WritesThroughSymbolicLinksAndKeepsThem)
{
    VELARIN_SKIP_ON_WINDOWS("Windows programs replace a symbolic link itself, and so does the save there");
    TempDirectory directory;
    std::filesystem::create_directory(fsPath(directory.file("dumps")));
    writeFile(directory.file("dumps/image.bin"), oldBytes);
    // A relative link to a relative link, as users make them.
    std::filesystem::create_symlink("dumps/image.bin", fsPath(directory.file("first")));
    std::filesystem::create_symlink("first", fsPath(directory.file("second")));
    EXPECT_TRUE(succeeded(save(directory.file("second"))));
    EXPECT_EQ(readFile(directory.file("dumps/image.bin")), newBytes);
    EXPECT_TRUE(std::filesystem::is_symlink(fsPath(directory.file("second"))));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"dumps", "first", "second"}));

    // A dangling link creates its target.
    std::filesystem::create_symlink(fsPath(directory.file("dumps/new.bin")), fsPath(directory.file("dangling")));
    EXPECT_TRUE(succeeded(save(directory.file("dangling"))));
    EXPECT_EQ(readFile(directory.file("dumps/new.bin")), newBytes);

    std::filesystem::create_symlink("loop", fsPath(directory.file("loop")));
    EXPECT_TRUE(failedWith(save(directory.file("loop")), "cannot follow the link: Too many levels of symbolic links"));
}

#ifndef _WIN32
// Runs `check` in a child process as a user without root's rights over
// files, so that permissions apply; returns whether it held.
bool asPlainUser(const std::string& directory, const std::function<bool()>& check)
{
    const uid_t nobody = 65534;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 && (::chown(directory.c_str(), nobody, nobody) != 0 || ::setgid(nobody) != 0 ||
                                ::setuid(nobody) != 0))
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(Replace, FileTheUserMayNotWriteIsLeftAlone)
{
    TempDirectory directory;
    const std::string path = directory.file("out.bin");
    const auto refused = [&] {
        writeFile(path, oldBytes);
        std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        const Status status = replace(path, newBytes.data(), newBytes.size());
        // Windows' read-only attribute binds every user, and its words say so.
        return failedWith(status, Testing::onWindows ? "cannot write: Permission denied (the file is read-only)"
                                                     : "cannot write: Permission denied") &&
               status.cause() == Cause::notPermitted;
    };
#ifdef _WIN32
    EXPECT_TRUE(refused());
#else
    EXPECT_TRUE(asPlainUser(directory.path(), refused));
#endif
    EXPECT_EQ(readFile(path), oldBytes);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
    std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

} // namespace
} // namespace Velarin::DumpFile
