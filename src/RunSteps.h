// What every run of Velarin (generate, verify, check-flash, compare, merge,
// info, extract) shares: the names of the files it works on, the notices it
// returns (warnings that do not stop it, and the failure that ends it), and
// the step that turns an error of the program's tree into that failure,
// told for the file the run was working on; and the steps they load their
// dumps with. Runs return
// notices and never print; the window and velarin-cli show them. A run
// reaches its files only through the Disk it is given, the system's unless
// a test hands it another.
#pragma once

#include "Disk.h"
#include "Exception.h"
#include "Hints.h"
#include "NandFlash.h"
#include "XboxReference.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

// The roles of the files a run names in its notices.
namespace Role {
inline constexpr const char* xbox = "Xbox 360 dump";
inline constexpr const char* device = "Halvorn dump";
inline constexpr const char* output = "output file";
inline constexpr const char* image = "image";
inline constexpr const char* dump = "dump";
inline constexpr const char* dumpA = "dump A";
inline constexpr const char* dumpB = "dump B";
// A read of the Halvorn chip made after flashing an image onto it.
inline constexpr const char* readBack = "read-back";
inline constexpr const char* report = "report";
// "read 2" for the second of several reads (0 is the first).
std::string read(std::size_t index);
} // namespace Role

// The options by which velarin-cli takes each read of a dump of several,
// which the runs' hints name.
namespace ReadOption {
inline constexpr const char* xbox = "--xbox";
inline constexpr const char* device = "--halvorn";
} // namespace ReadOption

// The front ends that show a run's outcome, each in its own words.
enum class FrontEnd { commandLine, window };

// A file as a run names it: its role and the path the user gave.
struct RunFile {
    std::string role;
    std::string path;
};

// What a run says about one file: what it found, and what to do next. A
// notice with an empty role is about the request itself, the command line.
struct Notice {
    std::string role;
    std::string path;
    std::string reason;
    std::string hint;
    // The hint in the window's words where the command line's names a
    // velarin-cli command; empty where `hint` serves both.
    std::string windowHint{};

    const std::string& hintFor(FrontEnd frontEnd) const
    {
        return frontEnd == FrontEnd::window && !windowHint.empty() ? windowHint : hint;
    }
};

// The notice with `hint` in the words of each front end.
Notice notice(const RunFile& file, const std::string& reason, const Hint& hint);

// Which kind of failure ended a run: each has its own message box and exit status.
enum class FailureKind {
    io,          // an IOError: a file could not be read or written
    lostBlock,   // a LostBlockError: an allocated block belongs to no file
    outOfBlocks, // an OutOfBlocksError: no free good block left for a move
    misuse,      // the request cannot be carried out as given (a file named twice)
    unmergeable, // reads that cannot be merged into one dump: reads of different chips
    damagedRead, // a dump lacks marks that a console always leaves on its flash: a reader damaged it
    other,       // any other error, and a run's own refusals
};

// The window's message box for a failure: one of the four that the error
// tree gives, or a headline of Velarin's own for the failures it tells
// beyond those; none for a request refused as given.
enum class Headline {
    none,
    ioError,
    inconsistency,
    outOfBlocks,
    unhandled,
    damagedRead,
    consoleLostData,
    imageCheckFailed,
    readsUndecided,
    readsOfDifferentChips,
    dumpsRefused,
    chipDoesNotHoldImage,
    chipUnconfirmed,
    notANewReadBack,
};

struct Failure : Notice {
    FailureKind kind;
    Headline headline;
    // Where the failure was thrown or decided, which the box of an
    // unhandled one names: a source file's text and a line.
    const char* sourceFile = nullptr;
    int line = 0;
};

// What every run returns, beside what it yields: the warnings that did not
// stop it, and the failure that ended it.
struct RunOutcome {
    std::vector<Notice> warnings;
    std::optional<Failure> failure;
};

// The failure that the error being handled means for `file`; an IOError
// names its own file. Call only while handling an error of the tree, in a
// catch block: the error is rethrown to learn its kind, most derived first.
Failure currentFailure(const RunFile& file);

// A failure that the run decides on itself, without an error, in the
// source file `decidedIn` at `line`: kind other, whose message names that place.
Failure refusal(const char* decidedIn, int line, const RunFile& file, const std::string& reason,
                const Hint& hint);

// A failure that the run decides on itself, of `kind`, whose message box
// says in plain words what happened: `headline`.
Failure plainRefusal(FailureKind kind, Headline headline, const RunFile& file, const std::string& reason,
                     const Hint& hint);

// A request that the run refuses as given, before it reads a file; `file`
// is empty (no role) when the refusal is about the request as a whole.
Failure misuse(const RunFile& file, const std::string& reason, const Hint& hint);

// Runs `step` and returns true; when an error of the tree leaves it, stores
// the failure it means for `file` and returns false. Errors outside the
// tree (a failed allocation) pass through.
template <typename Step>
bool attempt(std::optional<Failure>& failure, const RunFile& file, Step&& step)
{
    try {
        step();
        return true;
    } catch (const Exception&) {
        failure = currentFailure(file);
        return false;
    }
}

// Loads a dump from `disk`; a file longer than the image adds a warning about it.
XNandFlashUPtr loadDump(const RunFile& file, std::vector<Notice>& warnings, Disk& disk = systemDisk());

// True when two paths name one file on `disk`: spelled alike, or one file
// reached through links or other spellings.
bool namesOneFile(const std::string& first, const std::string& second, Disk& disk = systemDisk());

// The step of every run that loads several dumps: the files are distinct,
// then each is loaded, in order. The first file that names the same file as
// an earlier one is refused before any is read, with the failure that
// `refuseRepeated(earlier, later)` gives for their places in `files`.
// Returns the dumps in the order of `files`; none when the run failed, its
// failure then stored in `outcome`, which takes the warnings of loading too.
std::vector<XNandFlashUPtr> loadDistinctDumps(
    const std::vector<RunFile>& files, RunOutcome& outcome,
    const std::function<Failure(std::size_t earlier, std::size_t later)>& refuseRepeated,
    Disk& disk = systemDisk());
// The same for two dumps: the second file, when it names the first one, is
// refused as a misuse with `reason` and `hint`.
std::vector<XNandFlashUPtr> loadDistinctDumps(const RunFile& first, const RunFile& second, RunOutcome& outcome,
                                              const std::string& reason, const std::string& hint,
                                              Disk& disk = systemDisk());

// The last step of a run that writes a file: puts the image saved ahead at
// the output path (NandFlash::PendingSave::finish, which first keeps a file
// there that holds other bytes beside it) and returns true; on failure,
// stores the failure for `output` and returns false. A kept copy is told in
// a warning, also after a failure that leaves the image in place.
// `replacedRole` names the run's input that the output was, if it was one.
bool finishSave(NandFlash::PendingSave& save, const RunFile& output, const char* replacedRole,
                RunOutcome& outcome);

// Saves `size` bytes of `data` to the file `file` names, keeping a file
// there that holds other bytes beside it first, as every output does (a
// kept copy is told in a warning), and returns true; on failure stores
// the failure for `file` and returns false.
bool saveBeside(const RunFile& file, const std::uint8_t* data, std::size_t size, RunOutcome& outcome,
                Disk& disk = systemDisk());

// True when two images hold the same bytes.
bool sameBytes(const XNandFlash& first, const XNandFlash& second);

// Throws when a dump cannot be a read of its chip: all erased (only for the
// console's, whose flash always holds a file system), all zero, or with most
// blocks marked bad.
void requireReadable(const XNandFlash& image, bool console);

// True when a Halvorn dump is likely a console's dump rather than a read of
// the chip: it holds a file system with a console's own remaps (reserve
// blocks standing in for bad blocks that the block table keeps in a file:
// an image frees each block it marks bad), or, given
// the Xbox 360 dump, that dump's own file system (its root block, sequence
// and block table) on its bad blocks. A chip that holds an earlier image,
// or junk that happens to look like a root, is neither.
bool looksLikeAConsoleDump(const XNandFlash& device, const XboxReference* xbox);
// The warning for a Halvorn dump that looks like a console's dump.
Notice deviceHoldsFileSystemWarning(const std::string& devicePath);
// The warning for a Halvorn dump that holds the Xbox 360 dump's bytes.
Notice deviceIsTheXboxDumpWarning(const std::string& devicePath);

// The shells a printed command is pasted into: a POSIX shell, or on
// Windows the command prompt and PowerShell.
enum class Shell { posix, windows };

#ifdef _WIN32
inline constexpr Shell systemShell = Shell::windows;
#else
inline constexpr Shell systemShell = Shell::posix;
#endif

// A path as one word of a command typed into `shell`: as it is when that is
// safe, else quoted as that shell reads it back.
std::string shellWord(const std::string& path, Shell shell);

// A path given after an option of velarin-cli: "--halvorn b.bin".
struct OptionPath {
    const char* option;
    std::string path;
};

// "velarin-cli verify image.bin --halvorn a.bin --halvorn b.bin": the same
// with `options` after the paths, or before them and "--" where a path
// begins with '-'.
std::string cliCommand(const std::string& command, const std::vector<std::string>& paths,
                       const std::vector<OptionPath>& options);

// "velarin-cli verify image.bin halvorn.bin xbox.bin": a command to run
// next in the system's shell, each path a word of it, and "--" before them
// when one begins with '-', which would otherwise read as an option.
std::string cliCommand(const std::string& command, const std::vector<std::string>& paths);

// The window's details: "<title><role>: <reason>", then the window's hint
// on a line of its own.
std::string describeNotice(const char* title, const Notice& notice);
// "Reason: Halvorn dump: is empty (0 bytes)", then the window's hint.
std::string describeFailure(const Failure& failure);
// "Warning: Halvorn dump: …", then the window's hint on a line of its own.
std::string describeWarning(const Notice& warning);

} // namespace Velarin
