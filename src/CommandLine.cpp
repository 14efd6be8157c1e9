#include "CommandLine.h"

#include "ChipMap.h"
#include "CheckFlashRun.h"
#include "CompareRun.h"
#include "DamagedRead.h"
#include "Disk.h"
#include "ExtractRun.h"
#include "Hints.h"
#include "GenerateRun.h"
#include "InfoRun.h"
#include "MergeRun.h"
#include "Text.h"
#include "VerifyRun.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Velarin {

namespace {

// --- What velarin-cli tells its user, beside what the runs say ----------------

struct Command {
    const char* name;
    const char* operands;
    const char* description;
    std::size_t fewestPaths;
    std::size_t mostPaths; // SIZE_MAX: no limit
    bool writesLastPath;   // the last path is the OUTPUT it writes
    // Another form of the operands, with the reads given by options, and
    // what it does; none for most commands.
    const char* readsOperands = nullptr;
    const char* readsDescription = nullptr;
    // In that form: the one path, and whether the reads of the Xbox 360 dump may be left out.
    const char* readsPath = nullptr;
    bool xboxReadsOptional = false;
};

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
     3, 3, true, "--xbox READ [--xbox READ ...] --halvorn READ [--halvorn READ ...] OUTPUT",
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
     2, 3, false, "IMAGE --halvorn READ [--halvorn READ ...] [--xbox READ ...]",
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
     2, SIZE_MAX, false},
    {"compare", "DUMP_A DUMP_B",
     "      List the pages in which two reads of a chip differ, which read\n"
     "      passes its EDC check there, and which read to use.\n",
     2, 2, false},
    {"merge", "READ1 READ2 [READ3 ...] OUTPUT",
     "      Rebuild one dump from two or more reads of a chip, page by page: where\n"
     "      the reads differ, the one page that passes its EDC check, a blank page\n"
     "      (all 0xFF or 0x00) counting as dropped where another read holds data\n"
     "      that passes it; else the page more than half of the reads hold. A bad\n"
     "      block's pages come as most reads hold them. Reads of different chips\n"
     "      are refused. Writes OUTPUT only when every page is decided; a file\n"
     "      at OUTPUT that holds other bytes is first kept as OUTPUT.orig.\n",
     3, SIZE_MAX, true},
    {"info", "DUMP",
     "      Show the bad blocks, remaps, root, files (size, timestamp, blocks, and\n"
     "      a mark on a file whose chain is shorter than its size) and a map of a\n"
     "      dump, and warn of its damaged places: pages that fail their EDC check,\n"
     "      and places that lack a mark a console always leaves on its flash.\n",
     1, 1, false},
    {"extract", "DUMP DIR [NAME ...]",
     "      Write the files of the dump's root directory, or only those named\n"
     "      (by their names on flash or those they are written under), into\n"
     "      DIR, created if missing. A name unsafe in a folder (a path, a\n"
     "      character or name Windows forbids, a clash where case does not count)\n"
     "      is written with those characters as %XX. A file in DIR that holds\n"
     "      other bytes is first kept beside it as .orig (or .orig.1, .2, ...).\n"
     "      A damaged file is written with what can be read of it, and a warning\n"
     "      names its blocks and pages.\n",
     2, SIZE_MAX, false},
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
    if (command.readsOperands == nullptr)
        return std::string();
    return lead + std::string("velarin-cli ") + command.name + " " + command.readsOperands + "\n" +
           command.readsDescription;
}

std::string usageText()
{
    std::string text = "Usage:\n";
    for (const Command& command : commands)
        text += "  " + synopsis(command) + "\n" + command.description + readsForm(command, "  ");
    return text + "  velarin-cli --help | --version\n\n" + optionsText + "\n" + exitStatusText;
}

std::string commandHelp(const Command& command)
{
    return "Usage: " + synopsis(command) + "\n" + command.description + readsForm(command, "   or: ") + "\n" +
           optionsText + "\n" + exitStatusText;
}

const char* const program = "velarin-cli";

// "2 or 3 paths", "1 path", "3 or more paths".
std::string pathCount(const Command& command)
{
    std::string text = std::to_string(command.fewestPaths);
    if (command.mostPaths == SIZE_MAX)
        text += " or more";
    else if (command.mostPaths != command.fewestPaths)
        text += " or " + std::to_string(command.mostPaths);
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
    if (option.find_first_of("./\\") != std::string::npos)
        hint += std::string(" To name a file that begins with '-', put -- before the paths: velarin-cli ") +
                command.name + " -- " + command.operands + ".";
    return hint;
}

std::string pathCountReason(const Command& command, std::size_t given)
{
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

const std::string unsafeImageHint =
    std::string("Do not flash this image. Generate it again from the two dumps with velarin-cli generate and verify "
                "what it writes; if the findings stay, read the console's NAND again and ") +
    Hints::checkTwoReads.forCommandLine() + ".";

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

} // namespace

CommandLine::CommandLine(std::ostream& out, std::ostream& err) : out(out), err(err) {}

int CommandLine::run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return misuse(noCommandReason, listCommandsHint);
    const std::string& name = arguments[0];
    const std::size_t given = arguments.size() - 1;
    if (name == "--help" || name == "-h" || name == "--version") {
        if (given != 0)
            return misuse(takesNoArgumentsReason(name, given), listCommandsHint);
        if (name == "--version")
            out << program << " " << VELARIN_VERSION << "\n";
        else
            out << usageText();
        return success;
    }
    const Command* command = nullptr;
    for (const Command& candidate : commands)
        if (name == candidate.name)
            command = &candidate;
    if (command == nullptr)
        return misuse(unknownCommandReason(name), unknownCommandHint);

    // Options come before "--"; every argument after it is a path. Help
    // wins over a mistake, so that asking for it always works.
    // generate's --xbox and --halvorn each take the argument after them as a read.
    std::vector<std::string> paths;
    std::vector<std::string> xboxReads;
    std::vector<std::string> deviceReads;
    bool helpWanted = false;
    GenerateRun::Options generateOptions;
    std::optional<std::string> unknownOption;
    std::optional<std::string> readMissing;
    const auto endOfOptions = std::find(arguments.begin() + 1, arguments.end(), "--");
    for (auto argument = arguments.begin() + 1; argument != arguments.end(); ++argument) {
        if (argument == endOfOptions)
            continue;
        if (argument > endOfOptions || argument->empty() || argument->front() != '-' ||
            *argument == Disk::standardInput)
            paths.push_back(*argument);
        else if (*argument == "--help" || *argument == "-h")
            helpWanted = true;
        else if (name == "generate" && *argument == DamagedRead::acceptLossOption)
            generateOptions.acceptLostData = true;
        else if (command->readsOperands != nullptr && (*argument == ReadOption::xbox || *argument == ReadOption::device)) {
            std::vector<std::string>& reads = *argument == ReadOption::xbox ? xboxReads : deviceReads;
            if (argument + 1 == endOfOptions || argument + 1 == arguments.end())
                readMissing = *argument;
            else
                reads.push_back(*++argument);
        } else if (!unknownOption)
            unknownOption = *argument;
    }
    if (helpWanted) {
        out << commandHelp(*command);
        return success;
    }
    if (unknownOption)
        return misuse(unknownOptionReason(*unknownOption), unknownOptionHint(*command, *unknownOption));
    if (readMissing)
        return misuse(missingReadReason(*readMissing), readsFormHint(*command));
    const bool readsGiven = !xboxReads.empty() || !deviceReads.empty();
    if (readsGiven && ((xboxReads.empty() && !command->xboxReadsOptional) || deviceReads.empty() || paths.size() != 1))
        return misuse(readsFormReason(*command), readsFormHint(*command));
    if (!readsGiven && (paths.size() < command->fewestPaths || paths.size() > command->mostPaths))
        return misuse(pathCountReason(*command, paths.size()), usageHint(*command));
    if (command->writesLastPath && paths.back() == Disk::standardInput)
        return misuse(outputToStandardOutputReason, outputToStandardOutputHint);
    if (name == "extract" && paths[1] == Disk::standardInput)
        return misuse(folderToStandardOutputReason, folderToStandardOutputHint);
    // extract's NAMEs are names on flash, "-" among them, not files to read.
    std::vector<std::string> allPaths(paths.begin(), name == "extract" ? paths.begin() + 1 : paths.end());
    allPaths.insert(allPaths.end(), xboxReads.begin(), xboxReads.end());
    allPaths.insert(allPaths.end(), deviceReads.begin(), deviceReads.end());
    if (std::count(allPaths.begin(), allPaths.end(), Disk::standardInput) > 1)
        return misuse(standardInputTwiceReason, standardInputTwiceHint);
    const std::vector<std::string> readBacks =
        name == "check-flash" ? std::vector<std::string>(paths.begin() + 1, paths.end()) : std::vector<std::string>();
    for (const std::vector<std::string>* reads : {&std::as_const(xboxReads), &std::as_const(deviceReads), &readBacks})
        if (reads->size() > 1 && std::count(reads->begin(), reads->end(), Disk::standardInput) != 0)
            return misuse(standardInputAmongReadsReason, standardInputAmongReadsHint);
    if (name == "generate")
        return readsGiven ? generate(xboxReads, deviceReads, paths[0], generateOptions)
                          : generate({paths[0]}, {paths[1]}, paths[2], generateOptions);
    if (name == "verify")
        return readsGiven ? verify(paths[0], deviceReads, xboxReads)
                          : verify(paths[0], {paths[1]},
                                   paths.size() == 3 ? std::vector<std::string>{paths[2]} : std::vector<std::string>());
    if (name == "check-flash")
        return checkFlash(paths);
    if (name == "compare")
        return compare(paths[0], paths[1]);
    if (name == "merge")
        return merge(paths);
    if (name == "extract")
        return extract(paths);
    return info(paths[0]);
}

void CommandLine::report(const char* level, const Notice& notice)
{
    err << program << ": " << level << ": ";
    if (!notice.role.empty())
        err << notice.role << " '" << notice.path << "': ";
    err << notice.reason << "\n";
    if (!notice.hint.empty())
        err << "hint: " << notice.hint << "\n";
}

int CommandLine::fail(const Failure& failure)
{
    report("error", failure);
    switch (failure.kind) {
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

int CommandLine::misuse(const std::string& problem, const std::string& hint)
{
    return fail(Velarin::misuse({}, problem, hint));
}

void CommandLine::warn(const std::vector<Notice>& warnings)
{
    // A hint that several warnings share, such as that of the damaged
    // files of one dump, is told once, after the last of them.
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

int CommandLine::generate(const std::vector<std::string>& xboxReads, const std::vector<std::string>& deviceReads,
                          const std::string& outputPath, const GenerateRun::Options& options)
{
    const GenerateRun::Outcome outcome = GenerateRun::run(xboxReads, deviceReads, outputPath, options);
    out << describeReads(Role::xbox, xboxReads) << describeReads(Role::device, deviceReads);
    warn(outcome.warnings);
    if (const DumpMerge::Decisions* unresolved = outcome.unresolvedMerge())
        out << describeUnresolved(*unresolved) << ChipMap::ofMerge(*unresolved).draw();
    if (outcome.failure)
        return fail(*outcome.failure);
    out << describeSuccess(outcome, outputPath, FrontEnd::commandLine);
    return success;
}

int CommandLine::verify(const std::string& imagePath, const std::vector<std::string>& deviceReads,
                        const std::vector<std::string>& xboxReads)
{
    const VerifyRun::Outcome outcome = VerifyRun::run(imagePath, deviceReads, xboxReads);
    out << describeReads(Role::device, deviceReads) << describeReads(Role::xbox, xboxReads);
    warn(outcome.warnings);
    if (const DumpMerge::Decisions* unresolved = outcome.unresolvedMerge())
        out << describeUnresolved(*unresolved) << ChipMap::ofMerge(*unresolved).draw();
    if (outcome.failure)
        return fail(*outcome.failure);
    if (outcome.safeToFlash()) {
        out << safeToFlash;
        return success;
    }
    if (outcome.notTheImage) {
        report("error", *outcome.notTheImage);
        return negative;
    }
    for (const ImageCheck::Finding& finding : outcome.findings)
        out << finding.text << "\n";
    const bool fromDamagedRead =
        std::any_of(outcome.findings.begin(), outcome.findings.end(), [](const ImageCheck::Finding& finding) {
            return finding.kind == ImageCheck::Finding::Kind::damagedRead;
        });
    report("error", {Role::image, imagePath, notSafeToFlashReason(outcome.findings.size()),
                     fromDamagedRead ? damagedReadImageHint : unsafeImageHint});
    return negative;
}

int CommandLine::checkFlash(const std::vector<std::string>& paths)
{
    const std::vector<std::string> readBacks(paths.begin() + 1, paths.end());
    const CheckFlashRun::Outcome outcome = CheckFlashRun::run(paths[0], readBacks);
    warn(outcome.warnings);
    if (!outcome.merge.resolved())
        out << describeUnresolved(outcome.merge) << ChipMap::ofMerge(outcome.merge).draw();
    if (outcome.failure) {
        out << addedToReport(outcome);
        return fail(*outcome.failure);
    }
    out << comparedLine("Image", paths[0]);
    for (std::size_t read = 0; read < readBacks.size(); ++read)
        out << (readBacks.size() == 1 ? comparedLine("Read-back", readBacks[0]) : readLine(read, readBacks[read]));
    out << describeReadBackMerge(outcome.merge);
    if (outcome.holds()) {
        out << holdsText() << addedToReport(outcome);
        return success;
    }
    out << describeFlashDifferences(outcome.differences, listedPlaces)
        << ChipMap::ofFlashCheck(outcome.differences).draw() << addedToReport(outcome);
    report("error", notHeldNotice(outcome, readBacks, paths[0]));
    return negative;
}

int CommandLine::compare(const std::string& firstPath, const std::string& secondPath)
{
    const CompareRun::Outcome outcome = CompareRun::run(firstPath, secondPath);
    warn(outcome.warnings);
    if (outcome.failure)
        return fail(*outcome.failure);
    out << comparedLine("A", firstPath) << comparedLine("B", secondPath);
    if (outcome.differences.empty()) {
        out << identicalReadsText;
        return success;
    }
    out << describeDifferences(outcome.differences) << ChipMap::ofDifferences(outcome.differences).draw();
    return negative;
}

int CommandLine::merge(const std::vector<std::string>& paths)
{
    const std::vector<std::string> reads(paths.begin(), paths.end() - 1);
    const std::string& output = paths.back();
    const MergeRun::Outcome outcome = MergeRun::run(reads, output);
    warn(outcome.warnings);
    if (outcome.failure)
        return fail(*outcome.failure);
    for (std::size_t read = 0; read < reads.size(); ++read)
        out << readLine(read, reads[read]);
    const DumpMerge::Decisions& decisions = outcome.decisions;
    if (decisions.pages.empty()) {
        out << identicalReads(output);
        return success;
    }
    if (!decisions.resolved()) {
        out << describeUnresolved(decisions) << ChipMap::ofMerge(decisions).draw();
        report("error", MergeRun::unresolvedNotice(decisions));
        return negative;
    }
    out << describeDecisions(decisions) << ChipMap::ofMerge(decisions).draw() << mergedSaved(output);
    return success;
}

int CommandLine::info(const std::string& path)
{
    const InfoRun::Outcome outcome = InfoRun::run(path);
    warn(outcome.warnings);
    out << outcome.report;
    return outcome.failure ? fail(*outcome.failure) : success;
}

int CommandLine::extract(const std::vector<std::string>& operands)
{
    const std::vector<std::string> names(operands.begin() + 2, operands.end());
    const ExtractRun::Outcome outcome = ExtractRun::run(operands[0], operands[1], names);
    warn(outcome.warnings);
    for (const ExtractRun::Written& file : outcome.files)
        out << extractedLine(file);
    if (outcome.failure)
        return fail(*outcome.failure);
    out << extractedTotal(outcome.files, operands[1]);
    return success;
}

} // namespace Velarin
