// The saves of the program's outputs: nothing a path held is lost, even
// where the save fails.
#include "FileSave.h"

#include "NandFlash.h"

#include "support/FailingDisk.h"
#include "support/ImageBuilder.h"
#include "support/RandomBytes.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Velarin {
namespace {

using Testing::imageBytes;
using Testing::randomBytes;
using Testing::readFile;
using Testing::TempDirectory;
using Testing::writeFile;

class FileSaveTest : public testing::Test {
protected:
    TempDirectory directory;
};

// A file that cannot be read cannot be kept, so it is not replaced: what it
// holds would be lost.
TEST_F(FileSaveTest, AFileThatCannotBeReadToBeKeptIsNotReplaced)
{
    const std::vector<std::uint8_t> old = randomBytes(5000, 3);
    writeFile(directory.file("out.bin"), old);
    const XNandFlash flash;
    Testing::FailingDisk disk(Testing::FailingDisk::Step::openToRead,
                              Status::cannot("open", "Permission denied", Cause::notPermitted));
    FileSave::PendingSave pending(flash.getPage(0, 0), flash.getImageSize(), directory.file("out.bin"), disk);
    try {
        pending.finish();
        ADD_FAILURE() << "saving over a file that cannot be read did not throw";
    } catch (const IOError& error) {
        EXPECT_EQ(error.getReason(), "cannot keep a copy of the file it replaces: cannot open: Permission denied");
        EXPECT_EQ(error.getHint(), "Choose another name, or make this file readable to you: a file that is replaced "
                                   "is first kept as a copy, and this one cannot be read.");
    }
    EXPECT_EQ(readFile(directory.file("out.bin")), old);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.bin"});
}

// The folder syncs while the copy is kept, but not once the new file is
// renamed into place: that file cannot be confirmed.
class UnconfirmedRenameDisk : public Testing::FailingDisk {
public:
    UnconfirmedRenameDisk() : FailingDisk(std::set<Step>{}) {}

    Status rename(const std::string& from, const std::string& to) override
    {
        failing.insert(Step::syncDirectory);
        return FailingDisk::rename(from, to);
    }
};

// The replaced file's bytes are no longer at the path, so the copy kept of
// them stays: it may be all that is left of that file.
TEST_F(FileSaveTest, AnUnconfirmedSaveKeepsTheCopyOfTheFileItReplaced)
{
    const std::vector<std::uint8_t> old = randomBytes(5000, 3);
    const std::string out = directory.file("out.bin");
    writeFile(out, old);
    const XNandFlash flash;
    UnconfirmedRenameDisk disk;
    FileSave::PendingSave pending(flash.getPage(0, 0), flash.getImageSize(), out, disk);
    try {
        pending.finish();
        ADD_FAILURE() << "a save whose folder cannot be synced did not throw";
    } catch (const IOError& error) {
        EXPECT_EQ(error.getReason(), "the new file is in place, but " + Testing::FailingDisk::injected);
    }
    EXPECT_EQ(pending.keptCopy(), out + ".orig");
    EXPECT_EQ(readFile(out + ".orig"), old);
    EXPECT_EQ(readFile(out), imageBytes(flash));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"out.bin", "out.bin.orig"}));
}

} // namespace
} // namespace Velarin
