// What every run of Velarin (generate, verify, check-flash, compare, merge,
// info, extract) returns beside what it yields: the files it names, the
// notices it tells (warnings that do not stop it, and the failure that ends
// it), and the step that turns an error of the program's tree into that
// failure, told for the file the run was working on. Runs return notices
// and never print; the window and velarin-cli word and show them.
#pragma once

#include "Exception.h"
#include "Hints.h"

#include <cstddef>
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

} // namespace Velarin
