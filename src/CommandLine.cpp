#include "CommandLine.h"

#include "CheckFlashRun.h"
#include "ChipMap.h"
#include "CliCommand.h"
#include "CompareRun.h"
#include "DamagedRead.h"
#include "Disk.h"
#include "ExtractRun.h"
#include "GenerateRun.h"
#include "InfoRun.h"
#include "MergeRun.h"
#include "Text.h"
#include "VerifyRun.h"
#include "Wording.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Velarin {

namespace {

// --- What velarin-cli tells its user, beside what the runs say ----------------

// How a command ended, which alone decides velarin-cli's exit status (see
// exitStatus): done; a negative answer (an image that fails its check, dumps
// that differ, a chip that does not hold its image, reads left unresolved);
// or a failure of the kind it names.
struct Ending {
    enum class How { done, negativeAnswer, failed } how;
    FailureKind kind = FailureKind::other; // of a failure

    static Ending done() { return {How::done}; }
    static Ending negativeAnswer() { return {How::negativeAnswer}; }
};

// What the arguments after the command's name give it.
struct Operands {
    std::vector<std::string> paths;
    // The reads that --xbox and --halvorn give, in the order given.
    std::vector<std::string> xboxReads;
    std::vector<std::string> deviceReads;
    bool ownOptionGiven = false;
    bool helpWanted = false;
    std::optional<std::string> unknownOption;
    std::optional<std::string> readMissing; // an option of a read with no path after it

    bool readsGiven() const { return !xboxReads.empty() || !deviceReads.empty(); }
};

class Terminal;
using Handler = Ending (*)(Terminal& terminal, const Operands& operands);

struct Command {
    const char* name;
    const char* operands;
    const char* description;
    std::size_t fewestPaths;
    std::size_t mostPaths; // SIZE_MAX: no limit
    Handler handle;
    // The shape of the paths: the last one is the OUTPUT the command
    // writes; the second is the folder DIR it writes into, the names after
    // it names on flash; the ones after the first are reads of one chip.
    bool writesLastPath = false;
    bool writesIntoSecondPath = false;
    bool readsAfterFirstPath = false;
    // An option of the command's own, which sets Operands::ownOptionGiven.
    const char* ownOption = nullptr;
    // Another form of the operands, with the reads given by options, and
    // what it does; none for most commands.
    const char* readsOperands = nullptr;
    const char* readsDescription = nullptr;
    // In that form: the one path, and whether the reads of the Xbox 360 dump may be left out.
    const char* readsPath = nullptr;
    bool xboxReadsOptional = false;
};

const char* const exitStatusText =
    "Exit status: 0 success, 1 verify found a fault, compare found a\n"
    "difference, check-flash found that the chip does not hold the image or\n"
    "cannot confirm it, or a merge (by merge, generate, verify or check-flash)\n"
    "could not merge the reads (a page unresolved, reads of different chips),\n"
    "2 usage error, 3 I/O error, 4 file system inconsistency, 5 not enough\n"
    "free blocks, 6 any other error, 7 the read of a console's dump is damaged\n"
    "(generate, merge).\n";

const char* const optionsText =
    "Options: --help (or -h) after a command shows its help; -- ends the\n"
    "options, so that the paths after it may begin with '-'. A dump given as -\n"
    "is read from standard input.\n";

std::string synopsis(const Command& command)
{
    return std::string("velarin-cli ") + command.name + " " + command.operands;
}

// The form that gives the reads by options, after `lead`, and what it does;
// empty for a command without one.
std::string readsForm(const Command& command, const char* lead)
{
    // An empty string lets the callers append the result without asking whether the command has a
    // second form.
    if (command.readsOperands == nullptr)
        return std::string();
    // `lead` and the literal are both plain character pointers, which cannot be added; the
    // std::string between them makes the whole chain a string concatenation.
    return lead + std::string("velarin-cli ") + command.name + " " + command.readsOperands + "\n" +
           command.readsDescription;
}

const char* const program = "velarin-cli";

// "2 or 3 paths", "1 path", "3 or more paths".
std::string pathCount(const Command& command)
{
    std::string text = std::to_string(command.fewestPaths);
    // This test comes first because SIZE_MAX also differs from the fewest paths: the next branch
    // would otherwise print it as a huge number.
    if (command.mostPaths == SIZE_MAX)
        text += " or more";
    else if (command.mostPaths != command.fewestPaths)
        text += " or " + std::to_string(command.mostPaths);
    // The noun follows the upper limit, so only a command limited to one path, such as info, gets
    // the singular.
    return text + (command.mostPaths == 1 ? " path" : " paths");
}

const char* const noCommandReason = "no command given";
const char* const listCommandsHint = "velarin-cli --help lists the commands.";

std::string takesNoArgumentsReason(const std::string& option, std::size_t given)
{
    return option + " takes no arguments, got " + std::to_string(given);
}

std::string unknownCommandReason(const std::string& name)
{
    return "unknown command '" + Text::printable(name) + "'";
}
const char* const unknownCommandHint =
    "The commands are generate, verify, check-flash, compare, merge, info and extract: velarin-cli --help tells "
    "more.";

std::string unknownOptionReason(const std::string& option)
{
    return "unknown option '" + Text::printable(option) + "'";
}

// The command's help, and for what looks like a file's name ("-xbox.bin")
// how to give one that begins with '-'.
std::string unknownOptionHint(const Command& command, const std::string& option)
{
    std::string hint = std::string("velarin-cli ") + command.name + " --help shows its usage and options.";
    // A dot or a slash of either kind is the sign of a file name: "-xbox.bin" gets the advice
    // about "--", while "-x" gets only the pointer to the command's help.
    if (option.find_first_of("./\\") != std::string::npos)
        hint += std::string(" To name a file that begins with '-', put -- before the paths: velarin-cli ") +
                command.name + " -- " + command.operands + ".";
    return hint;
}

std::string pathCountReason(const Command& command, std::size_t given)
{
    // For one path given to compare this reads "compare takes 2 paths, got 1".
    return std::string(command.name) + " takes " + pathCount(command) + ", got " + std::to_string(given);
}

std::string usageHint(const Command& command)
{
    return "Usage: " + synopsis(command);
}

std::string missingReadReason(const std::string& option)
{
    return option + " needs the path of a read after it";
}

// "generate with --xbox and --halvorn takes one of each at least and one path, OUTPUT".
std::string readsFormReason(const Command& command)
{
    return std::string(command.name) +
           (command.xboxReadsOptional ? " with --halvorn takes one of it at least, --xbox as many as given, and one "
                                        "path, "
                                      : " with --xbox and --halvorn takes one of each at least and one path, ") +
           command.readsPath;
}

std::string readsFormHint(const Command& command)
{
    // `readsOperands` must not be null here. Both callers keep to that: they come here only after
    // --xbox or --halvorn was accepted, which the parser does only for a command that has this
    // form.
    return "Usage: velarin-cli " + std::string(command.name) + " " + command.readsOperands;
}

const char* const standardInputTwiceReason = "'-' is given more than once: standard input can be read only once";
const char* const standardInputTwiceHint = "Read one dump from standard input and name the others' files.";
const char* const standardInputAmongReadsReason =
    "'-' is one of several reads of a chip: a read from standard input is gone once merged, so nothing could "
    "check against it again";
const char* const standardInputAmongReadsHint = "Save that read to a file first and give the file's path.";
const char* const outputToStandardOutputReason = "OUTPUT is '-': what is written goes to a file, never to standard "
                                                 "output";
const char* const outputToStandardOutputHint = "Name the file to write as OUTPUT.";
const char* const folderToStandardOutputReason = "DIR is '-': the files go into a folder, never to standard output";
const char* const folderToStandardOutputHint = "Name the folder to write the files into as DIR.";

const char* const safeToFlash = "safe to flash\n";

std::string notSafeToFlashReason(std::size_t findings)
{
    return "is not safe to flash: " + Text::counted(findings, "finding", "findings");
}

const std::string notSafeToFlashHint =
    std::string("Do not flash this image. Generate it again from the two dumps with velarin-cli generate and verify "
                "what it writes; if the findings stay, read the console's NAND again and ") +
    Wording::checkTwoReads().forCommandLine() + ".";

const std::string damagedReadImageHint =
    std::string("Do not flash this image: it was made from a damaged read of the console's NAND. Read the NAND again, "
                "generate the image from every read with velarin-cli generate --xbox READ1 --xbox READ2 --halvorn "
                "HALVORN_DUMP OUTPUT, and verify what it writes.");

std::string identicalReads(const std::string& output)
{
    return "The reads are identical: merging was not needed. " + output + " holds the same bytes.\n";
}
// "A: a.bin" and "B: b.bin" over a comparison.
std::string comparedLine(const char* dump, const std::string& path)
{
    return std::string(dump) + ": " + path + "\n";
}

// "Read 2: b.bin" over a merge, for the second read.
std::string readLine(std::size_t read, const std::string& path)
{
    return "Read " + std::to_string(read + 1) + ": " + path + "\n";
}

// "kernel  32,768 bytes  2 blocks", the name it was written under when
// unlike its own, and a mark when it is damaged.
std::string extractedLine(const ExtractRun::Written& file)
{
    std::string line = Text::printable(file.name) + "  " + Text::counted(file.size, "byte", "bytes") + "  " +
                       Text::counted(file.blocks, "block", "blocks");
    if (file.safeName != file.name)
        line += "  written as " + file.safeName;
    if (file.damaged)
        line += "  damaged";
    return line + "\n";
}

std::string extractedTotal(const std::vector<ExtractRun::Written>& files, const std::string& folder)
{
    std::uint64_t bytes = 0;
    std::size_t damaged = 0;
    for (const ExtractRun::Written& file : files) {
        bytes += file.size;
        damaged += file.damaged ? 1 : 0;
    }
    return "Extracted " + Text::counted(files.size(), "file", "files") + " (" +
           Text::counted(bytes, "byte", "bytes") + ") into " + folder +
           (damaged != 0 ? ", " + Text::grouped(damaged) + " of them damaged, as the warnings tell" : std::string()) +
           ".\n";
}

// How many places of a chip that does not hold its image are listed before the map.
constexpr std::size_t listedPlaces = 64;

std::string mergedSaved(const std::string& output)
{
    return "Merged dump saved to " + output + ".\n";
}

// --- Printing ----------------------------------------------------------------

// Where velarin-cli prints: what a command yields on standard output, every
// failure and warning on standard error.
class Terminal {
public:
    Terminal(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    std::ostream& out;

    // Every failure and warning is printed by `report`, at `level` "error"
    // or "warning"; a notice without a role is about the command line.
    void report(const char* level, const Notice& notice)
    {
        err << program << ": " << level << ": ";
        if (!notice.role.empty())
            err << notice.role << " '" << notice.path << "': ";
        err << notice.reason << "\n";
        if (!notice.hint.empty())
            err << "hint: " << notice.hint << "\n";
    }

    Ending fail(const Failure& failure)
    {
        report("error", failure);
        return {Ending::How::failed, failure.kind};
    }

    // A negative answer, told as an error.
    Ending answerNo(const Notice& notice)
    {
        report("error", notice);
        return Ending::negativeAnswer();
    }

    // A hint that several warnings share, such as that of the damaged
    // files of one dump, is told once, after the last of them.
    void warn(const std::vector<Notice>& warnings)
    {
        for (auto warning = warnings.begin(); warning != warnings.end(); ++warning) {
            const bool toldLater = std::any_of(std::next(warning), warnings.end(),
                                               [&](const Notice& later) { return later.hint == warning->hint; });
            if (!toldLater) {
                report("warning", *warning);
                continue;
            }
            Notice withoutHint = *warning;
            withoutHint.hint.clear();
            report("warning", withoutHint);
        }
    }

    // What a merge of a dump's reads left unresolved, where it left a page so.
    void unresolved(const DumpMerge::Decisions* decisions)
    {
        if (decisions != nullptr)
            out << describeUnresolved(*decisions) << ChipMap::ofMerge(*decisions).draw();
    }

private:
    std::ostream& err;
};

Ending misuse(Terminal& terminal, const std::string& problem, const std::string& hint)
{
    return terminal.fail(Velarin::misuse({}, problem, hint));
}

// The one place that decides velarin-cli's exit status.
int exitStatus(const Ending& ending)
{
    enum ExitStatus {
        success = 0,
        negative = 1,
        usageError = 2,
        ioError = 3,
        lostBlock = 4,
        outOfBlocks = 5,
        otherError = 6,
        damagedRead = 7,
    };
    if (ending.how == Ending::How::done)
        return success;
    if (ending.how == Ending::How::negativeAnswer)
        return negative;
    switch (ending.kind) {
    case FailureKind::io:
        return ioError;
    case FailureKind::lostBlock:
        return lostBlock;
    case FailureKind::outOfBlocks:
        return outOfBlocks;
    case FailureKind::misuse:
        return usageError;
    case FailureKind::unmergeable:
        return negative;
    case FailureKind::damagedRead:
        return damagedRead;
    case FailureKind::other:
        break;
    }
    return otherError;
}

// --- The commands ------------------------------------------------------------

Ending generate(Terminal& terminal, const Operands& operands)
{
    const bool byReads = operands.readsGiven();
    const std::vector<std::string> xboxReads = byReads ? operands.xboxReads : std::vector{operands.paths[0]};
    const std::vector<std::string> deviceReads = byReads ? operands.deviceReads : std::vector{operands.paths[1]};
    const std::string& outputPath = operands.paths.back();
    GenerateRun::Options options;
    options.acceptLostData = operands.ownOptionGiven;
    const GenerateRun::Outcome outcome = GenerateRun::run(xboxReads, deviceReads, outputPath, options);
    terminal.out << describeReads(Role::xbox, xboxReads) << describeReads(Role::device, deviceReads);
    terminal.warn(outcome.warnings);
    terminal.unresolved(outcome.unresolvedMerge());
    if (outcome.failure)
        return terminal.fail(*outcome.failure);
    terminal.out << describeSuccess(outcome, outputPath, FrontEnd::commandLine);
    return Ending::done();
}

// What verify prints of an image that failed its check: each finding, then why.
Ending notSafeToFlash(Terminal& terminal, const std::string& imagePath,
                      const std::vector<ImageCheck::Finding>& findings)
{
    for (const ImageCheck::Finding& finding : findings)
        terminal.out << finding.text << "\n";
    const bool fromDamagedRead = std::any_of(findings.begin(), findings.end(), [](const ImageCheck::Finding& finding) {
        return finding.kind == ImageCheck::Finding::Kind::damagedRead;
    });
    return terminal.answerNo({Role::image, imagePath, notSafeToFlashReason(findings.size()),
                              fromDamagedRead ? damagedReadImageHint : notSafeToFlashHint});
}

Ending verify(Terminal& terminal, const Operands& operands)
{
    const std::vector<std::string>& paths = operands.paths;
    const bool byReads = operands.readsGiven();
    const std::vector<std::string> deviceReads = byReads ? operands.deviceReads : std::vector{paths[1]};
    const std::vector<std::string> xboxReads =
        byReads ? operands.xboxReads : std::vector<std::string>(paths.begin() + 2, paths.end());
    const VerifyRun::Outcome outcome = VerifyRun::run(paths[0], deviceReads, xboxReads);
    terminal.out << describeReads(Role::device, deviceReads) << describeReads(Role::xbox, xboxReads);
    terminal.warn(outcome.warnings);
    terminal.unresolved(outcome.unresolvedMerge());
    if (outcome.failure)
        return terminal.fail(*outcome.failure);
    if (outcome.safeToFlash()) {
        terminal.out << safeToFlash;
        return Ending::done();
    }
    if (outcome.notTheImage)
        return terminal.answerNo(*outcome.notTheImage);
    return notSafeToFlash(terminal, paths[0], outcome.findings);
}

Ending checkFlash(Terminal& terminal, const Operands& operands)
{
    const std::string& imagePath = operands.paths[0];
    const std::vector<std::string> readBacks(operands.paths.begin() + 1, operands.paths.end());
    const CheckFlashRun::Outcome outcome = CheckFlashRun::run(imagePath, readBacks);
    terminal.warn(outcome.warnings);
    terminal.unresolved(outcome.merge.resolved() ? nullptr : &outcome.merge);
    if (outcome.failure) {
        terminal.out << addedToReport(outcome);
        return terminal.fail(*outcome.failure);
    }
    terminal.out << comparedLine("Image", imagePath);
    for (std::size_t read = 0; read < readBacks.size(); ++read)
        terminal.out << (readBacks.size() == 1 ? comparedLine("Read-back", readBacks[0])
                                               : readLine(read, readBacks[read]));
    terminal.out << describeReadBackMerge(outcome.merge);
    if (outcome.holds()) {
        terminal.out << holdsText() << addedToReport(outcome);
        return Ending::done();
    }
    terminal.out << describeFlashDifferences(outcome.differences, listedPlaces)
                 << ChipMap::ofFlashCheck(outcome.differences).draw() << addedToReport(outcome);
    return terminal.answerNo(notHeldNotice(outcome, readBacks, imagePath));
}

Ending compare(Terminal& terminal, const Operands& operands)
{
    const CompareRun::Outcome outcome = CompareRun::run(operands.paths[0], operands.paths[1]);
    terminal.warn(outcome.warnings);
    if (outcome.failure)
        return terminal.fail(*outcome.failure);
    terminal.out << comparedLine("A", operands.paths[0]) << comparedLine("B", operands.paths[1]);
    if (outcome.differences.empty()) {
        terminal.out << identicalReadsText;
        return Ending::done();
    }
    terminal.out << describeDifferences(outcome.differences) << ChipMap::ofDifferences(outcome.differences).draw();
    return Ending::negativeAnswer();
}

Ending merge(Terminal& terminal, const Operands& operands)
{
    const std::vector<std::string> reads(operands.paths.begin(), operands.paths.end() - 1);
    const std::string& output = operands.paths.back();
    const MergeRun::Outcome outcome = MergeRun::run(reads, output);
    terminal.warn(outcome.warnings);
    if (outcome.failure)
        return terminal.fail(*outcome.failure);
    for (std::size_t read = 0; read < reads.size(); ++read)
        terminal.out << readLine(read, reads[read]);
    const DumpMerge::Decisions& decisions = outcome.decisions;
    if (decisions.pages.empty()) {
        terminal.out << identicalReads(output);
        return Ending::done();
    }
    if (!decisions.resolved()) {
        terminal.unresolved(&decisions);
        return terminal.answerNo(MergeRun::unresolvedNotice(decisions));
    }
    terminal.out << describeDecisions(decisions) << ChipMap::ofMerge(decisions).draw() << mergedSaved(output);
    return Ending::done();
}

Ending info(Terminal& terminal, const Operands& operands)
{
    const InfoRun::Outcome outcome = InfoRun::run(operands.paths[0]);
    terminal.warn(outcome.warnings);
    terminal.out << outcome.report;
    return outcome.failure ? terminal.fail(*outcome.failure) : Ending::done();
}

Ending extract(Terminal& terminal, const Operands& operands)
{
    const std::vector<std::string>& paths = operands.paths;
    const std::vector<std::string> names(paths.begin() + 2, paths.end());
    const ExtractRun::Outcome outcome = ExtractRun::run(paths[0], paths[1], names);
    terminal.warn(outcome.warnings);
    for (const ExtractRun::Written& file : outcome.files)
        terminal.out << extractedLine(file);
    if (outcome.failure)
        return terminal.fail(*outcome.failure);
    terminal.out << extractedTotal(outcome.files, paths[1]);
    return Ending::done();
}

const Command commands[] = {
    {"generate", "XBOX_DUMP HALVORN_DUMP OUTPUT",
     "      Write the Halvorn NAND-flash image made from the Xbox 360 dump and\n"
     "      the Halvorn dump to OUTPUT.\n"
     "      The image is checked before it is saved. A file at OUTPUT that holds\n"
     "      other bytes, one of the dumps too, is first kept as OUTPUT.orig (or\n"
     "      OUTPUT.orig.1, .2, ..., never over an existing file).\n"
     "      A console's dump that lacks marks a console always leaves on its\n"
     "      flash (a page or block the reader dropped, a block read at another\n"
     "      address, a chain shorter than its file) writes nothing. Where every\n"
     "      read agrees on a bad block of a file that no reserve block stands\n"
     "      in for, the console's own loss, --accept-lost-data makes the image\n"
     "      all the same, carrying that loss.\n",
     3, 3, generate, true, false, false, DamagedRead::acceptLossOption,
     "--xbox READ [--xbox READ ...] --halvorn READ [--halvorn READ ...] OUTPUT",
     "      The same from one read or more of each chip, each given after its\n"
     "      option: a dump of several reads is first merged from them as merge\n"
     "      does, and none of them is written over; a page they leave\n"
     "      unresolved writes nothing.\n",
     "OUTPUT"},
    {"verify", "IMAGE HALVORN_DUMP [XBOX_DUMP]",
     "      Check an image before flashing it: it mounts, its bad blocks are the\n"
     "      Halvorn chip's and no file uses one; with XBOX_DUMP, every file holds\n"
     "      the data of the Xbox 360 dump. The Xbox 360 dump, or without it the\n"
     "      image, must pass the read check: an image made from a damaged read\n"
     "      is never safe. Prints \"safe to flash\" or what it found.\n",
     2, 3, verify, false, false, false, nullptr, "IMAGE --halvorn READ [--halvorn READ ...] [--xbox READ ...]",
     "      The same with each dump from one read or more, each given after its\n"
     "      option, merged first as generate merges them.\n",
     "IMAGE", true},
    {"check-flash", "IMAGE READBACK [READBACK ...]",
     "      Check that a flashed Halvorn chip holds IMAGE, from a read of the\n"
     "      chip made after flashing, or several merged as merge does: every\n"
     "      page of the image's good blocks must read back as the image's, and\n"
     "      each block the image marks bad must still read bad. Each page that\n"
     "      differs is told with its block and file: misread (read the chip\n"
     "      again and add the read), not flashed (flash it again), or a new bad\n"
     "      block (generate a new image for the chip). The verdict is added to\n"
     "      the image's report, IMAGE.txt, when it is there.\n",
     2, SIZE_MAX, checkFlash, false, false, true},
    {"compare", "DUMP_A DUMP_B",
     "      List the pages in which two reads of a chip differ, which read\n"
     "      passes its EDC check there, and which read to use.\n",
     2, 2, compare},
    {"merge", "READ1 READ2 [READ3 ...] OUTPUT",
     "      Rebuild one dump from two or more reads of a chip, page by page: where\n"
     "      the reads differ, the one page that passes its EDC check, a blank page\n"
     "      (all 0xFF or 0x00) counting as dropped where another read holds data\n"
     "      that passes it; else the page more than half of the reads hold. A bad\n"
     "      block's pages come as most reads hold them. Reads of different chips\n"
     "      are refused. Writes OUTPUT only when every page is decided; a file\n"
     "      at OUTPUT that holds other bytes is first kept as OUTPUT.orig.\n",
     3, SIZE_MAX, merge, true},
    {"info", "DUMP",
     "      Show the bad blocks, remaps, root, files (size, timestamp, blocks, and\n"
     "      a mark on a file whose chain is shorter than its size) and a map of a\n"
     "      dump, and warn of its damaged places: pages that fail their EDC check,\n"
     "      and places that lack a mark a console always leaves on its flash.\n",
     1, 1, info},
    {"extract", "DUMP DIR [NAME ...]",
     "      Write the files of the dump's root directory, or only those named\n"
     "      (by their names on flash or those they are written under), into\n"
     "      DIR, created if missing. A name unsafe in a folder (a path, a\n"
     "      character or name Windows forbids, a clash where case does not count)\n"
     "      is written with those characters as %XX. A file in DIR that holds\n"
     "      other bytes is first kept beside it as .orig (or .orig.1, .2, ...).\n"
     "      A damaged file is written with what can be read of it, and a warning\n"
     "      names its blocks and pages.\n",
     2, SIZE_MAX, extract, false, true},
};

std::string usageText()
{
    std::string text = "Usage:\n";
    // Each command takes its synopsis line, its indented description and, where it has one, the
    // form with options, which gets the same two-space indent as the synopsis.
    for (const Command& command : commands)
        text += "  " + synopsis(command) + "\n" + command.description + readsForm(command, "  ");
    return text + "  velarin-cli --help | --version\n\n" + optionsText + "\n" + exitStatusText;
}

std::string commandHelp(const Command& command)
{
    // The lead "   or: " is seven characters wide like "Usage: ", so the two forms of generate
    // stand in one column.
    return "Usage: " + synopsis(command) + "\n" + command.description + readsForm(command, "   or: ") + "\n" +
           optionsText + "\n" + exitStatusText;
}

// --- Reading the arguments ---------------------------------------------------

const Command* findCommand(const std::string& name)
{
    for (const Command& command : commands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// Options come before "--"; every argument after it is a path. --xbox and
// --halvorn each take the argument after them as a read.
Operands readOperands(const Command& command, const std::vector<std::string>& arguments)
{
    Operands operands;
    const auto endOfOptions = std::find(arguments.begin() + 1, arguments.end(), "--");
    for (auto argument = arguments.begin() + 1; argument != arguments.end(); ++argument) {
        if (argument == endOfOptions)
            continue;
        if (argument > endOfOptions || argument->empty() || argument->front() != '-' ||
            *argument == Disk::standardInput)
            operands.paths.push_back(*argument);
        else if (*argument == "--help" || *argument == "-h")
            operands.helpWanted = true;
        else if (command.ownOption != nullptr && *argument == command.ownOption)
            operands.ownOptionGiven = true;
        else if (command.readsOperands != nullptr &&
                 (*argument == ReadOption::xbox || *argument == ReadOption::device)) {
            const bool xbox = *argument == ReadOption::xbox;
            std::vector<std::string>& reads = xbox ? operands.xboxReads : operands.deviceReads;
            if (argument + 1 == endOfOptions || argument + 1 == arguments.end())
                operands.readMissing = *argument;
            else
                reads.push_back(*++argument);
        } else if (!operands.unknownOption)
            operands.unknownOption = *argument;
    }
    return operands;
}

// The first mistake in the operands, as a failure of its own, or none.
std::optional<Failure> mistakeIn(const Command& command, const Operands& operands)
{
    const auto refuse = [](const std::string& problem, const std::string& hint) {
        return std::optional<Failure>(Velarin::misuse({}, problem, hint));
    };
    const std::vector<std::string>& paths = operands.paths;
    if (operands.unknownOption)
        return refuse(unknownOptionReason(*operands.unknownOption),
                      unknownOptionHint(command, *operands.unknownOption));
    if (operands.readMissing)
        return refuse(missingReadReason(*operands.readMissing), readsFormHint(command));
    if (operands.readsGiven() && ((operands.xboxReads.empty() && !command.xboxReadsOptional) ||
                                  operands.deviceReads.empty() || paths.size() != 1))
        return refuse(readsFormReason(command), readsFormHint(command));
    if (!operands.readsGiven() && (paths.size() < command.fewestPaths || paths.size() > command.mostPaths))
        return refuse(pathCountReason(command, paths.size()), usageHint(command));
    if (command.writesLastPath && paths.back() == Disk::standardInput)
        return refuse(outputToStandardOutputReason, outputToStandardOutputHint);
    if (command.writesIntoSecondPath && paths[1] == Disk::standardInput)
        return refuse(folderToStandardOutputReason, folderToStandardOutputHint);
    // extract's NAMEs are names on flash, "-" among them, not files to read.
    std::vector<std::string> read(paths.begin(), command.writesIntoSecondPath ? paths.begin() + 1 : paths.end());
    read.insert(read.end(), operands.xboxReads.begin(), operands.xboxReads.end());
    read.insert(read.end(), operands.deviceReads.begin(), operands.deviceReads.end());
    if (std::count(read.begin(), read.end(), Disk::standardInput) > 1)
        return refuse(standardInputTwiceReason, standardInputTwiceHint);
    const std::vector<std::string> readBacks(command.readsAfterFirstPath ? paths.begin() + 1 : paths.end(),
                                             paths.end());
    for (const std::vector<std::string>* reads : {&operands.xboxReads, &operands.deviceReads, &readBacks})
        if (reads->size() > 1 && std::count(reads->begin(), reads->end(), Disk::standardInput) != 0)
            return refuse(standardInputAmongReadsReason, standardInputAmongReadsHint);
    return std::nullopt;
}

// Help wins over a mistake, so that asking for it always works.
Ending runCommand(Terminal& terminal, const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return misuse(terminal, noCommandReason, listCommandsHint);
    const std::string& name = arguments[0];
    const std::size_t given = arguments.size() - 1;
    if (name == "--help" || name == "-h" || name == "--version") {
        if (given != 0)
            return misuse(terminal, takesNoArgumentsReason(name, given), listCommandsHint);
        if (name == "--version")
            terminal.out << program << " " << VELARIN_VERSION << "\n";
        else
            terminal.out << usageText();
        return Ending::done();
    }
    const Command* command = findCommand(name);
    if (command == nullptr)
        return misuse(terminal, unknownCommandReason(name), unknownCommandHint);
    const Operands operands = readOperands(*command, arguments);
    if (operands.helpWanted) {
        terminal.out << commandHelp(*command);
        return Ending::done();
    }
    if (const std::optional<Failure> mistake = mistakeIn(*command, operands))
        return terminal.fail(*mistake);
    return command->handle(terminal, operands);
}

} // namespace

// Only references to the streams are kept, so both must outlive this object.
CommandLine::CommandLine(std::ostream& out, std::ostream& err) : out(out), err(err) {}

int CommandLine::run(const std::vector<std::string>& arguments)
{
    Terminal terminal(out, err);
    return exitStatus(runCommand(terminal, arguments));
}

} // namespace Velarin
