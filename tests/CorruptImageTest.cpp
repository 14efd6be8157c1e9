// One case for each mistake a user can make and each kind of damaged or
// wrong dump, through velarin-cli: the exit status, the file the failure
// concerns, its reason with block, page and value, and the hint that says
// what to do next; and the promise that nothing is lost: every file's bytes
// survive, under its own name or, where the output replaced a dump, under
// the kept copy's, and a failed run leaves the folder as it was.
#include "PageSpare.h"

#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Scenarios.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace Velarin {
namespace {

using namespace Testing;
using Bytes = std::vector<std::uint8_t>;
using Writer = std::function<void(const std::string& path)>;

// The console with a remap, so that damage can reach the reserve area too.
ImageBuilder console()
{
    // Returned by value, so what one case adds, such as root(1, 0), never reaches another. The
    // console has one bad block of its own, which VerifyWithTheXboxDumpAsHalvornDump counts when
    // it passes this dump as the Halvorn chip's.
    return Scenarios::consoleWithRemap();
}

// Writes the console's dump after `damage` changed it in place.
Writer damaged(std::function<void(XNandFlash&)> damage, std::function<ImageBuilder()> builder = console)
{
    // Captures by copy: the Writer is kept in a MistakeCase and called long after this function
    // has returned. The image is built only on that call, so each test damages a fresh one.
    return [=](const std::string& path) {
        XNandFlashUPtr image = builder().build();
        // The damage comes after build(), so the check data already in the spare areas no longer
        // fits the changed bytes. That is what makes the EDC cases fail. A change meant to leave a
        // well-formed page goes through the builder and built() instead.
        damage(*image);
        image->save(path);
    };
}

// Writes what the builder makes, with nothing touched afterwards. Faults put in through the
// builder, such as tableEntry(12, 10), leave every page with a valid EDC, so the run gets past the
// read checks and fails on the file system itself.
Writer built(std::function<ImageBuilder()> builder)
{
    return [=](const std::string& path) { builder().save(path); };
}

// Changes one bit of one byte in a page. `byte` counts from the start of the raw page of 528
// bytes: 0 to 511 are data and 512 to 527 are the spare area, so 512 + 9 is byte 9 of the spare.
void flip(XNandFlash& image, std::uint32_t block, std::uint32_t page, std::uint32_t byte)
{
    // XOR rather than an assignment: whatever the byte held, it now differs, so the damage can't
    // turn out to be no change at all.
    image.getPage(block, page)[byte] ^= 0x04;
}

// The role names are both printed in the expected messages and used by Mistake::fileOf to find the
// argument a message is about. A case that spells a role differently falls through to the first
// path there.
const char* const xboxRole = "Xbox 360 dump";
const char* const halvornRole = "Halvorn dump";
const char* const outputRole = "output file";

// The writer for a blank chip dump with the given blocks marked bad. The set is taken and captured
// by value, as the writer outlives the call. Some cases pass it as writeXbox, to swap the dumps or
// to give a console dump with far too many bad blocks.
std::function<void(const std::string&)> halvorn(std::set<std::uint16_t> bad)
{
    return [=](const std::string& path) { ImageBuilder::saveBlankDump(path, bad); };
}

// A chip with no bad blocks needs nothing moved, so in the cases that use it the failure can't
// come from the Halvorn side.
const auto fine = halvorn({});

// A file of `size` equal bytes. The sizes follow from 1,024 blocks of 32 pages: with 528 bytes a
// page that makes 17,301,504, with 512 bytes, so without spare areas, 16,777,216. 69,206,016 is
// four times the first.
std::function<void(const std::string&)> filled(std::size_t size, std::uint8_t value)
{
    return [=](const std::string& path) { writeFile(path, Bytes(size, value)); };
}

// Stands for the test's folder in expected texts.
const std::string dir = std::string("{dir}") + TempDirectory::separator;

// 700 blocks from 100 on: far more than a chip ever has bad.
std::set<std::uint16_t> mostBlocks()
{
    std::set<std::uint16_t> blocks;
    // The end is not included: blocks 100 to 799 make the 700 of the expected text "700 of 1,024
    // blocks read as bad".
    for (std::uint16_t block = 100; block < 800; ++block)
        blocks.insert(block);
    return blocks;
}

// The image generated from the console for a chip with bad block 11.
void writeImage(const TempDirectory& directory)
{
    // The verify cases that expect a match pair this with halvorn({11}). Keep the two sets equal,
    // or those runs report differing bad blocks instead of what they are meant to show.
    writeFile(directory.file("image.bin"), Scenarios::generated(console(), {11}));
}

// Shared by the compare cases that reach one file by the same path, by a path through another
// folder and by a link: the advice must not depend on how the file was named twice.
const char* const oneReadHint =
    "Read the chip a second time into a new file and compare the two reads: one read compared with itself proves "
    "nothing.";
// Used as a whole reason and also inside the parentheses of the swapped-dumps message, so both
// must keep the same words. A root with sequence number 0 does not count, which
// RootWithSequenceZero checks.
const char* const noRoot = "no block holds a file-system root (block type 0x30 with a sequence number above 0)";
// For dumps that can be read and relinked but whose result fails the check made before saving.
// These cases end with status 6 and leave out.bin as it was.
const char* const checkFailedHint =
    "Nothing was written: the image would not be safe to flash. Read the console's NAND again and check two reads "
    "with velarin-cli compare; if they agree, use another Halvorn chip.";
// Goes with dumps in which all or most blocks read as bad. That points to the reader rather than
// to a worn chip, so this hint does not suggest another chip.
const char* const readAgainHint =
    "The reader did not read the chip: check its connections and power, read the NAND again and check two reads "
    "with velarin-cli compare.";
// The order named here is that of generate's arguments: XBOX_DUMP, then HALVORN_DUMP.
const char* const swapHint = "Swap the two files: the console's dump first, then the Halvorn chip's.";

// Builds the hint for a block that can't be moved. The block is the one the chip has bad, so 11
// with halvorn({11}) ends in "on which block 11 is good."
std::string anotherChip(const char* why, int block)
{
    return std::string(why) + ": use another Halvorn chip on which block " + std::to_string(block) + " is good.";
}

// A warning expected before the rest; `file` names the file it concerns.
struct Said {
    const char* role;
    // A name within the folder; the test turns it into a full path before comparing.
    std::string file;
    std::string reason;
    std::string hint;
};

// One row of the table below, filled in by position. A field added in the middle would shift the
// values of every row, so new ones go at the end with a default, which lets existing rows stay as
// they are.
struct MistakeCase {
    const char* name;
    // Called with the full path of xbox.bin, whether or not the command names that file. A writer
    // may also make something else there, as DirectoryInsteadOfADump does with a folder.
    Writer writeXbox;
    // Called with the full path of halvorn.bin. An empty function leaves the file missing, as
    // MissingHalvornDump needs.
    Writer writeDevice;
    // The exit status tells kinds of failure apart: for example 3 when a file can't be opened, has
    // the wrong size or can't be saved, 4 when a bad block belongs to no file, 5 when no free
    // block is left, and 6 when a dump's content is refused.
    int status;
    const char* role; // the file the failure concerns; null when the run succeeds
    // Compared as part of the whole message, so it must match to the letter. It may hold {dir},
    // which the test replaces with the folder's path.
    std::string reason;
    std::string hint;
    // In the order they are printed. They are also checked when the run succeeds, as in
    // OutputIsTheXboxDump.
    std::vector<Said> warnings = {};
    // The arguments; those that name no option are files of the folder.
    std::vector<std::string> command = {"generate", "xbox.bin", "halvorn.bin", "out.bin"};
    // The file the failure names, when not the role's own.
    const char* file = nullptr;
    // More files, given the folder.
    std::function<void(const TempDirectory&)> prepare = nullptr;
    // Makes a write fail as a full disk would. With 1u << 20, or 1,048,576 bytes, the 4-byte copy
    // of out.bin still fits and the image does not, so DiskFull fails on the image. When the
    // output is the 17,301,504-byte Xbox dump, keeping the copy already fails.
    std::optional<unsigned long> fileSizeLimit = std::nullopt;
    // Why the case cannot hold on Windows, when it cannot.
    const char* notOnWindows = nullptr;
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter.
// Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const MistakeCase& c, std::ostream* out) { *out << c.name; }

// Every regular file of the folder and its bytes.
std::map<std::string, Bytes> filesIn(const TempDirectory& directory)
{
    // Keyed by name, so comparing two of these maps finds files added, removed, renamed or
    // changed.
    std::map<std::string, Bytes> files;
    for (const std::string& name : directory.entries()) {
        // symlink_status does not follow a symbolic link, so links are left out, as are folders
        // and pipes. Leaving out pipes matters: opening one to read waits for a writer, and the
        // test would hang.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(fsPath(directory.file(name)))))
            files[name] = readFile(directory.file(name));
    }
    return files;
}

// GoogleTest makes a new fixture for each case, so each has its own directory, and files left by
// one can't change the entries another compares.
class Mistake : public testing::TestWithParam<MistakeCase> {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    // The file a failure in `role` concerns.
    std::string fileOf(const MistakeCase& c, const std::string& role) const
    {
        const std::vector<std::string>& command = c.command;
        if (c.file != nullptr)
            return c.file;
        // verify takes the Xbox dump last and generate takes it first: {"verify", "image.bin",
        // "halvorn.bin", "xbox.bin"} gives command[3], the default generate command gives
        // command[1].
        if (role == xboxRole)
            return command[0] == "verify" ? command[3] : command[1];
        // The Halvorn dump is the second path of both generate and verify, as dump B is of
        // compare.
        if (role == halvornRole || role == "dump B")
            return command[2];
        // Only generate has an output here, as its third path. This gives "no/out.bin" for
        // OutputFolderMissing and "folder" for OutputIsAFolder.
        if (role == outputRole)
            return command[3];
        // What is left is the first path, such as the image that verify checks.
        return command[1];
    }

    TempDirectory directory;
};

// The case's files are written and recorded, the program is run, and then its status, its whole
// error output and the folder are compared with what the case expects. The EXPECT checks don't
// stop at the first mismatch, so one run shows all that differs.
TEST_P(Mistake, SaysWhichFileWhatAndWhatToDoAndLosesNothing)
{
    const MistakeCase& c = GetParam();
    // Comes before any file is made, since a case's preparation may itself need what Windows
    // lacks, such as a named pipe.
    if (c.notOnWindows != nullptr)
        VELARIN_SKIP_ON_WINDOWS(c.notOnWindows);
    c.writeXbox(path("xbox.bin"));
    c.writeDevice(path("halvorn.bin"));
    // Present in every case, so that a generate with the default output would replace a file,
    // which must survive. Its 4 bytes are part of an expected text: DiskFull's 17,301,508 is the
    // image's 17,301,504 plus these.
    writeFile(path("out.bin"), {'k', 'e', 'e', 'p'});
    // Runs after the three usual files exist, because it may link to one of them, and before the
    // record below, so that the files it adds are guarded too.
    if (c.prepare)
        c.prepare(directory);
    // Taken right before the run: whatever is here must still be found afterwards.
    const std::map<std::string, Bytes> before = filesIn(directory);

    std::vector<std::string> arguments;
    // The command word and anything that begins with '-' are passed as they are; the rest become
    // full paths in the folder. So "sub/../xbox.bin" keeps its detour, which
    // CompareAReadWithItselfByAnotherPath relies on.
    for (const std::string& argument : c.command)
        arguments.push_back(argument == c.command[0] || argument.rfind("-", 0) == 0 ? argument : path(argument));
    const ProcessResult result = runProgram(VELARIN_CLI, arguments, c.fileSizeLimit);

    EXPECT_EQ(result.status, c.status);
    // The cases are built before any fixture exists, when the folder's path isn't known yet, so
    // they carry {dir} in its place. The 5 below is the length of that mark, and the loop goes on
    // until none is left, as hints may name two files.
    const auto inFolder = [&](std::string text) {
        for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at))
            text.replace(at, 5, directory.path());
        return text;
    };
    std::string expected;
    // Warnings come before the failure in the output, so their texts are joined first.
    for (const Said& warning : c.warnings)
        expected += cliWarning(warning.role, path(warning.file), warning.reason, warning.hint);
    // A null role means that the run succeeds; then only the warnings are expected, and standard
    // output is not compared. A failed run must print nothing there and leave the same files with
    // the same bytes, so a half-written image or a stray .orig copy also fails the test.
    if (c.role != nullptr) {
        expected += cliFailure(c.role, path(fileOf(c, c.role)), c.reason, c.hint);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(filesIn(directory), before);
    }
    // The whole text is compared, not searched, so a warning that no case expects is a failure as
    // well.
    EXPECT_EQ(result.err, inFolder(expected));

    // Nothing is lost: the bytes of every file are still in the folder,
    // under its own name or a kept copy's.
    const std::map<std::string, Bytes> after = filesIn(directory);
    // Also checked after a successful run, where the files may differ from before.
    for (const auto& [name, bytes] : before) {
        // Both the bytes and the name must fit. In OutputIsTheXboxDump, xbox.bin now holds the
        // image, so it no longer matches its old bytes, but xbox.bin.orig does. Only the start of
        // the name is compared, so a suffix after .orig is accepted too.
        const auto kept = std::find_if(after.begin(), after.end(), [&](const auto& file) {
            return file.second == bytes && (file.first == name || file.first.rfind(name + ".orig", 0) == 0);
        });
        EXPECT_NE(kept, after.end()) << name << " lost";
    }
}

// Names the console's dump as both input and output, so saving the image means replacing a file
// the run has read.
const auto xboxIsOutput = std::vector<std::string>{"generate", "xbox.bin", "halvorn.bin", "xbox.bin"};

// The function at the end makes each case's name part of its test's name. GoogleTest therefore
// needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mistake,
    testing::Values(
        // Files that are no dump of this kind, or not the one wanted.
        MistakeCase{"MissingHalvornDump", built(console), [](const std::string&) {}, 3, halvornRole,
                    "cannot open: " + systemWords(SystemError::fileNotFound),
                    "Check the file's name and folder, or choose the dump again."},
        MistakeCase{"DirectoryInsteadOfADump", [](const std::string& path) { std::filesystem::create_directory(fsPath(path)); }, fine, 3,
                    xboxRole, "is a directory", "Choose the dump file inside that folder, not the folder itself."},
        MistakeCase{"ShortXboxDump", filled(10000000, 0xFF), fine, 3, xboxRole,
                    "is 10,000,000 bytes; a 16 MB small-block dump with spare areas has 17,301,504",
                    "The dump is cut short: read the chip again and check two reads with velarin-cli compare."},
        // A text file is no read that stopped early.
        MistakeCase{"FileFarSmallerThanADump", filled(31000, 'a'), fine, 3, xboxRole,
                    "is 31,000 bytes, far too small for a dump; a 16 MB small-block dump with spare areas has "
                    "17,301,504",
                    "This file is not a dump: choose the file the reader saved from the chip (17,301,504 bytes)."},
        MistakeCase{"EmptyHalvornDump", built(console), filled(0, 0), 3, halvornRole, "is empty (0 bytes)",
                    "Read the chip again and save the whole dump: the reader wrote nothing into this file."},
        MistakeCase{"DumpWithoutSpareAreas", filled(16777216, 0xFF), fine, 3, xboxRole,
                    "is 16,777,216 bytes: a dump without the 16 spare bytes of each page; a 16 MB small-block dump "
                    "with spare areas has 17,301,504",
                    "Read the chip again with the spare areas: the reader must save 528 bytes a page, 17,301,504 in "
                    "all."},
        MistakeCase{"BigBlockDump", filled(69206016, 0x5A), fine, 6, xboxRole,
                    "block 0 has the bad-block marker 0x5A (a good block has 0xFF, a bad one 0x00); 1,024 blocks have "
                    "such markers: 0, 1, 2, 3, 4 and 1,019 more",
                    "So many invalid markers mean that this is no 16 MB small-block dump with spare areas: check the "
                    "file.",
                    {{xboxRole, "xbox.bin",
                      "is 69,206,016 bytes: the size of a 64 MB big-block dump; only its first 17,301,504 bytes are "
                      "used (51,904,512 ignored)",
                      "Make sure this is the dump you meant: its first 17,301,504 bytes are used as a 16 MB "
                      "small-block dump, and a big-block flash cannot be prepared with Velarin."}}},
        MistakeCase{"BlankXboxDump", filled(17301504, 0xFF), halvorn({5}), 6, xboxRole,
                    "is blank: every byte is 0xFF, as on an erased chip",
                    "This file holds no data: read the console's NAND again, and check the reader's connections if "
                    "that read is blank too."},
        MistakeCase{"AllZeroXboxDump", filled(17301504, 0x00), fine, 6, xboxRole,
                    "every byte is 0x00, so all 1,024 blocks read as bad", readAgainHint},
        MistakeCase{"MostlyBadXboxDump", halvorn(mostBlocks()), fine, 6, xboxRole,
                    "700 of 1,024 blocks read as bad (bad-block marker 0x00)", readAgainHint},
        MistakeCase{"AllZeroHalvornDump", built(console), filled(17301504, 0x00), 6, halvornRole,
                    "every byte is 0x00, so all 1,024 blocks read as bad", readAgainHint},
        MistakeCase{"MostlyBadHalvornDump", built(console), halvorn(mostBlocks()), 6, halvornRole,
                    "700 of 1,024 blocks read as bad (bad-block marker 0x00)", readAgainHint},
        MistakeCase{"SwappedDumps", halvorn({5}), built(console), 6, xboxRole,
                    std::string("does not mount (") + noRoot +
                        "), but the Halvorn dump holds a file system: the two dumps are swapped",
                    swapHint},
        // A Halvorn chip holds what it was last written with, which fails its EDC checks.
        MistakeCase{"SwappedDumpsWithOldData",
                    [](const std::string& path) {
                        // Changes a data byte but not the spare area, so page 0 of block 161 fails
                        // its EDC check. The supposed Xbox dump thus stops on damage instead of on
                        // a missing root as in SwappedDumps, and the swap must still be recognized
                        // from the other file.
                        XNandFlashUPtr image = ImageBuilder::blankDump({5});
                        image->getPage(161, 0)[0] = 0x42;
                        image->save(path);
                    },
                    built(console), 6, xboxRole,
                    "does not mount (page 0 of block 161 fails its EDC check), but the Halvorn dump holds a file "
                    "system: the two dumps are swapped",
                    swapHint},
        // Where the output goes.
        MistakeCase{"OutputFolderMissing", built(console), fine, 3, outputRole,
                    "cannot create: " + systemWords(SystemError::pathNotFound), "Choose another folder: this one does not exist.",
                    {}, {"generate", "xbox.bin", "halvorn.bin", "no/out.bin"}},
        MistakeCase{"OutputIsAFolder", built(console), fine, 3, outputRole, "is a directory",
                    "Choose a file name, not a folder.", {}, {"generate", "xbox.bin", "halvorn.bin", "folder"},
                    nullptr, [](const TempDirectory& d) { std::filesystem::create_directory(fsPath(d.file("folder"))); }},
        // Replacing it would leave a plain file where the pipe was.
        MistakeCase{"OutputIsANamedPipe", built(console), fine, 3, outputRole,
                    "is not a regular file but a device, a pipe or a socket",
                    "Choose the name of a file: the image is saved to a file, never into a device or a pipe.", {},
                    {"generate", "xbox.bin", "halvorn.bin", "pipe"}, nullptr,
                    [](const TempDirectory& d) { makeNamedPipe(d.file("pipe")); }, std::nullopt, noNamedPipesOnWindows},
        // The file the image would replace is kept first, and that copy goes with the failed save.
        MistakeCase{"DiskFull", built(console), fine, 3, outputRole, "cannot write: File too large",
                    "Free space on that disk (the copy and the new image take 17,301,508 bytes) or choose another "
                    "folder.",
                    {},
                    {"generate", "xbox.bin", "halvorn.bin", "out.bin"}, nullptr, nullptr, 1u << 20, noFileSizeLimitOnWindows},
        MistakeCase{"DiskFullWhileKeepingTheReplacedDump", built(console), fine, 3, outputRole,
                    "cannot keep a copy of the file it replaces: cannot write: File too large",
                    "Free space on that disk (the copy and the new image take 34,603,008 bytes) or choose another "
                    "folder.",
                    {},
                    xboxIsOutput, nullptr, nullptr, 1u << 20, noFileSizeLimitOnWindows},
        // The output is a dump: the run goes on, and the dump is kept beside it.
        MistakeCase{"OutputIsTheXboxDump", built(console), halvorn({11}), 0, nullptr, "", "",
                    {{outputRole, "xbox.bin", keptCopy(dir + "xbox.bin.orig", xboxRole).first,
                      keptCopy(dir + "xbox.bin.orig", xboxRole).second}},
                    xboxIsOutput},
        // Damaged reads.
        MistakeCase{"MarkerNeitherGoodNorBad",
                    damaged([](XNandFlash& image) { PageSpare::setBadBlockMarker(image.getPage(300, 0), 0x01); }),
                    fine, 6, xboxRole,
                    "block 300 has the bad-block marker 0x01 (a good block has 0xFF, a bad one 0x00)",
                    damagedReadHint},
        MistakeCase{"HalvornMarkerNeitherGoodNorBad", built(console),
                    [](const std::string& path) {
                        XNandFlashUPtr image = ImageBuilder::blankDump({});
                        // 0x7F is one bit away from the good marker 0xFF, yet it is refused and
                        // not rounded to good. One such marker is told as a damaged read;
                        // BigBlockDump, with 1,024 of them, is told that the file is of the wrong
                        // kind.
                        PageSpare::setBadBlockMarker(image->getPage(7, 0), 0x7F);
                        image->save(path);
                    },
                    6, halvornRole, "block 7 has the bad-block marker 0x7F (a good block has 0xFF, a bad one 0x00)",
                    damagedReadHint},
        MistakeCase{"EdcOfADataPage", damaged([](XNandFlash& image) { flip(image, 11, 17, 300); }), fine, 6,
                    xboxRole, "page 17 of block 11 fails its EDC check", damagedReadHint},
        MistakeCase{"EdcOfASpare", damaged([](XNandFlash& image) { flip(image, 12, 0, 512 + 9); }), fine, 6,
                    xboxRole, "page 0 of block 12 fails its EDC check", damagedReadHint},
        MistakeCase{"EdcOfAReserveBlock", damaged([](XNandFlash& image) { flip(image, 1000, 5, 0); }), fine, 6,
                    xboxRole, "page 5 of block 1000 fails its EDC check", damagedReadHint},
        MistakeCase{"EdcOfTheRoot", damaged([](XNandFlash& image) { flip(image, 1, 3, 40); }), fine, 6, xboxRole,
                    "page 3 of block 1 fails its EDC check", damagedReadHint},
        MistakeCase{"NoRoot", damaged([](XNandFlash& image) { image.eraseBlock(1); }), fine, 6, xboxRole, noRoot,
                    noRootHint},
        MistakeCase{"RootWithSequenceZero", built([] { return console().root(1, 0); }), fine, 6, xboxRole, noRoot,
                    noRootHint},
        // File systems that cannot take the Halvorn chip's bad blocks.
        MistakeCase{"LinkOutOfRange", built([] { return console().tableEntry(10, 0x1234); }), halvorn({11}), 4,
                    xboxRole, "block 11 is allocated (next block 0x000C) but no file uses it",
                    anotherChip("Velarin cannot move a block that belongs to no file", 11)},
        MistakeCase{"ChainLoops", built([] { return console().tableEntry(12, 10).tableEntry(60, 0x1FFF); }),
                    halvorn({60}), 4, xboxRole,
                    "block 60 is allocated (last block of a file, 0x1FFF) but no file uses it",
                    anotherChip("Velarin cannot move a block that belongs to no file", 60)},
        MistakeCase{"ReservedEntryHit", built([] { return console().tableEntry(30, 0x1FFD); }), halvorn({30}), 6,
                    xboxRole, "block 30 has the reserved block-table value 0x1FFD",
                    anotherChip("Velarin does not move a block with this value", 30)},
        MistakeCase{"NoFreeBlockLeft", built(Scenarios::outOfBlocks), halvorn(Scenarios::outOfBlocksDevice), 5,
                    xboxRole,
                    "no free good block is left to take the data of block 11 (file \"big\"): 2 blocks that are bad "
                    "on the Halvorn chip hold file data and need a new home, but 1 free good block is left",
                    "Use another Halvorn chip, one with fewer bad blocks: this console's flash has too few free "
                    "blocks for this chip's."},
        MistakeCase{"HalvornBadBlockOnTheRoot", built([] { return console().tableEntry(1, 0x1FFE); }), halvorn({1}),
                    6, xboxRole, "block 1 holds the file-system root and is bad on the Halvorn chip",
                    "This Halvorn chip cannot take this image: the console keeps its file-system root in a block "
                    "that is bad on the chip. Use another Halvorn chip on which block 1 is good."},
        // The first file in directory order owns a shared block, and only its
        // chain is relinked; the check finds the other still using the block.
        MistakeCase{"TwoFilesShareABlock", built([] { return console().file("shares", {30, 11}); }), halvorn({11}),
                    6, xboxRole,
                    "the generated image failed its check: file \"shares\" still uses block 11, which is bad on the "
                    "Halvorn chip",
                    checkFailedHint},
        // Relinking the first visit of a block leaves the link that loops back to it.
        MistakeCase{"ChainLoopsBackToABadBlock", built([] { return console().tableEntry(12, 11); }), halvorn({11}),
                    6, xboxRole,
                    "the generated image failed its check: file \"kernel\" still uses block 11, which is bad on the "
                    "Halvorn chip; file \"kernel\" has 4 blocks in the image but 3 in the Xbox 360 dump",
                    checkFailedHint},
        // "short" ends on block 30, whose table value says free: the lowest
        // free block of type 0, it takes block 11 of "kernel", and "short"
        // would run on into kernel's chain.
        MistakeCase{"ChainEndsOnABlockTheTableCallsFree",
                    built([] { return console().file("short", {30}).tableEntry(30, 0x1FFE); }), halvorn({11}), 6,
                    xboxRole,
                    "the generated image failed its check: file \"short\" has 3 blocks in the image but 1 in the Xbox "
                    "360 dump; block 30 is in the chains of file \"kernel\" and of file \"short\", which need "
                    "different data there; file \"short\": page 0 of block 30 (block 1 of its chain) differs from the "
                    "Xbox 360 dump's block 30",
                    checkFailedHint},
        // The block handed out takes the last block of another chain, so
        // both chains keep their lengths.
        MistakeCase{"ChainEndsOnAFreeBlockThatTakesAnotherLastBlock",
                    built([] { return console().file("short", {30}).tableEntry(30, 0x1FFE); }), halvorn({13}), 6,
                    xboxRole,
                    "the generated image failed its check: block 30 is in the chains of file \"kernel\" and of file "
                    "\"short\", which need different data there; file \"short\": page 0 of block 30 (block 1 of its "
                    "chain) differs from the Xbox 360 dump's block 30",
                    checkFailedHint},
        // A refused image is told as such, whatever would stop its save.
        MistakeCase{"RefusedImageForAMissingFolder",
                    built([] { return console().file("short", {30}).tableEntry(30, 0x1FFE); }), halvorn({13}), 6,
                    xboxRole,
                    "the generated image failed its check: block 30 is in the chains of file \"kernel\" and of file "
                    "\"short\", which need different data there; file \"short\": page 0 of block 30 (block 1 of its "
                    "chain) differs from the Xbox 360 dump's block 30",
                    checkFailedHint, {}, {"generate", "xbox.bin", "halvorn.bin", "no/out.bin"}},
        // verify and compare given the wrong files.
        MistakeCase{"VerifyWithImageAndHalvornSwapped", built(console), halvorn({11}), 6, "image",
                    "holds no file system, but the Halvorn dump '" + dir + "image.bin" +
                        "' does: the two are the wrong way round",
                    "Swap the first two paths: velarin-cli verify IMAGE HALVORN_DUMP [XBOX_DUMP].", {},
                    {"verify", "halvorn.bin", "image.bin", "xbox.bin"}, nullptr, writeImage},
        MistakeCase{"VerifyTheImageAgainstItself", built(console), halvorn({11}), 2, halvornRole,
                    "is the same file as the image '" + dir + "image.bin'",
                    "Give the dump read from the Halvorn chip as the second path: an image checked against its own "
                    "bad blocks proves nothing.",
                    {}, {"verify", "image.bin", "image.bin", "xbox.bin"}, nullptr, writeImage},
        // A copy of the image has the image's bad blocks, so it passes, but it
        // is no read of the chip.
        // The image passes a check against itself, which proves nothing.
        MistakeCase{"VerifyTheImageAsItsXboxDump", built(console), halvorn({11}), 1, "image",
                    "is the Xbox 360 dump itself, not an image generated from it",
                    "Run generate first and verify what it writes: velarin-cli generate " + dir + "image.bin " + dir +
                        "halvorn.bin halvorn-image.bin",
                    {}, {"verify", "image.bin", "halvorn.bin", "image.bin"}, nullptr, writeImage},
        MistakeCase{"VerifyWithTheXboxDumpAsHalvornDump", built(console), fine, 1, "image",
                    "was never generated: none of the Halvorn chip's 1 bad block is marked bad in it",
                    "Run generate first and verify what it writes: velarin-cli generate " + dir + "xbox.bin " + dir +
                        "xbox.bin halvorn-image.bin",
                    {{halvornRole, "xbox.bin", "is byte-identical to the Xbox 360 dump: was the same file chosen twice?",
                      "Choose the dump read from the Halvorn chip."},
                     {halvornRole, "xbox.bin",
                      "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
                      "Make sure it was read from the Halvorn chip, not from the console."}},
                    {"verify", "image.bin", "xbox.bin", "xbox.bin"}, nullptr, writeImage},
        // What a read of the chip flashed with the image holds: no console's dump.
        MistakeCase{"VerifyWithACopyOfTheImageAsHalvornDump", built(console), halvorn({11}), 0, nullptr, "", "", {},
                    {"verify", "image.bin", "copy.bin", "xbox.bin"}, nullptr,
                    [](const TempDirectory& d) {
                        // Must come first, since the next line reads image.bin.
                        writeImage(d);
                        // A separate file with equal bytes, not a link: verify refuses the image's
                        // own file as the Halvorn dump with status 2, as
                        // VerifyTheImageAgainstItself shows, while a copy must pass with status 0.
                        writeFile(d.file("copy.bin"), readFile(d.file("image.bin")));
                    }},
        MistakeCase{"VerifyWithAnAllZeroHalvornDump", built(console), filled(17301504, 0x00), 6, halvornRole,
                    "every byte is 0x00, so all 1,024 blocks read as bad", readAgainHint, {},
                    {"verify", "image.bin", "halvorn.bin", "xbox.bin"}, nullptr, writeImage},
        MistakeCase{"VerifyTheXboxDump", built(console), halvorn({11}), 1, "image",
                    "is the Xbox 360 dump itself, not an image generated from it",
                    "Run generate first and verify what it writes: velarin-cli generate " +
                        dir + "xbox.bin" + " " + dir + "halvorn.bin" +
                        " halvorn-image.bin",
                    {}, {"verify", "xbox.bin", "halvorn.bin", "xbox.bin"}},
        MistakeCase{"VerifyAnUngeneratedDump", built(console), halvorn({11, 50}), 1, "image",
                    "was never generated: none of the Halvorn chip's 2 bad blocks is marked bad in it",
                    "Run generate first and verify what it writes: velarin-cli generate " +
                        dir + "other.bin" + " " + dir + "halvorn.bin" +
                        " halvorn-image.bin",
                    {}, {"verify", "other.bin", "halvorn.bin"}, nullptr,
                    [](const TempDirectory& d) { console().badBlock(70).save(d.file("other.bin")); }},
        MistakeCase{"CompareAReadWithItself", built(console), fine, 2, "dump B",
                    "is the same file as dump A '" + dir + "xbox.bin" + "'", oneReadHint, {},
                    {"compare", "xbox.bin", "xbox.bin"}},
        MistakeCase{"CompareAReadWithItselfByAnotherPath", built(console), fine, 2, "dump B",
                    "is the same file as dump A '" + dir + "xbox.bin" + "'", oneReadHint, {},
                    {"compare", "xbox.bin", "sub/../xbox.bin"}, nullptr,
                    [](const TempDirectory& d) { std::filesystem::create_directory(fsPath(d.file("sub"))); }},
        MistakeCase{"CompareAReadWithALinkToIt", built(console), fine, 2, "dump B",
                    "is the same file as dump A '" + dir + "xbox.bin" + "'", oneReadHint, {},
                    {"compare", "xbox.bin", "link.bin"}, nullptr,
                    [](const TempDirectory& d) { makeLink(d.file("xbox.bin"), d.file("link.bin")); }}),
    [](const testing::TestParamInfo<MistakeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velarin
