#include "CommandLine.h"

#include "ChipMap.h"
#include "DumpComparison.h"
#include "DumpFile.h"
#include "DumpInfo.h"
#include "DumpMerge.h"
#include "ImageCheck.h"
#include "Text.h"
#include "XFlashFileSystem.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <optional>
#include <set>

namespace Velarin {

namespace {

struct Command {
    const char* name;
    const char* operands;
    const char* description;
    std::size_t fewestPaths;
    std::size_t mostPaths; // SIZE_MAX: no limit
};

const Command commands[] = {
    {"generate", "XBOX_DUMP HALVORN_DUMP OUTPUT",
     "      Write the Halvorn NAND-flash image made from the Xbox 360 dump and\n"
     "      the Halvorn dump to OUTPUT.\n"
     "      The image is checked before it is written. OUTPUT may be one of the\n"
     "      dumps: the dump it replaces is first kept as OUTPUT.orig (or\n"
     "      OUTPUT.orig.1, .2, ..., never over an existing file).\n",
     3, 3},
    {"verify", "IMAGE HALVORN_DUMP [XBOX_DUMP]",
     "      Check an image before flashing it: it mounts, its bad blocks are the\n"
     "      Halvorn chip's and no file uses one; with XBOX_DUMP, every file holds\n"
     "      the data of the Xbox 360 dump. Prints \"safe to flash\" or what it found.\n",
     2, 3},
    {"compare", "DUMP_A DUMP_B",
     "      List the pages in which two reads of a chip differ, which read\n"
     "      passes its EDC check there, and which read to use.\n",
     2, 2},
    {"merge", "READ1 READ2 [READ3 ...] OUTPUT",
     "      Rebuild one dump from two or more reads of a chip, page by page: where\n"
     "      the reads differ, the one page that passes its EDC check, else the\n"
     "      page most reads hold. Writes OUTPUT only when every page is decided.\n",
     3, SIZE_MAX},
    {"info", "DUMP", "      Show the bad blocks, remaps, root, files and a map of a dump.\n", 1, 1},
};

const char* const exitStatusText =
    "Exit status: 0 success, 1 verify found a fault, compare found a\n"
    "difference or merge left a page unresolved, 2 usage error, 3 I/O error,\n"
    "4 file system inconsistency, 5 not enough free blocks, 6 any other error.\n";

const char* const optionsText =
    "Options: --help (or -h) after a command shows its help; -- ends the\n"
    "options, so that the paths after it may begin with '-'.\n";

std::string synopsis(const Command& command)
{
    return std::string("velarin-cli ") + command.name + " " + command.operands;
}

std::string usageText()
{
    std::string text = "Usage:\n";
    for (const Command& command : commands)
        text += "  " + synopsis(command) + "\n" + command.description;
    return text + "  velarin-cli --help | --version\n\n" + optionsText + "\n" + exitStatusText;
}

std::string commandHelp(const Command& command)
{
    return "Usage: " + synopsis(command) + "\n" + command.description + "\n" + optionsText + "\n" + exitStatusText;
}

const char* const imageRole = "image";

const char* const unsafeImageHint =
    "Do not flash this image. Generate it again from the two dumps with velarin-cli generate and verify what it "
    "writes; if the findings stay, read the console's NAND again and check two reads with velarin-cli compare.";
const char* const firstDumpRole = "dump A";
const char* const secondDumpRole = "dump B";
const char* const dumpRole = "dump";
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

// "whether A passes its EDC check" for a differing page.
std::string edcVerdict(const PageDifference& difference)
{
    if (difference.firstPassesEdc && difference.secondPassesEdc)
        return "both pass their EDC check";
    if (difference.firstPassesEdc)
        return "only A passes its EDC check";
    if (difference.secondPassesEdc)
        return "only B passes its EDC check";
    return "neither passes its EDC check";
}

// Two pages that differ in the same parts, with the same EDC outcomes.
bool differAlike(const PageDifference& a, const PageDifference& b)
{
    return a.dataDiffers == b.dataDiffers && a.spareDiffers == b.spareDiffers &&
           a.firstPassesEdc == b.firstPassesEdc && a.secondPassesEdc == b.secondPassesEdc;
}

std::string pageVerdict(const PageDifference& difference)
{
    const char* what = difference.dataDiffers && difference.spareDiffers ? "data and spare differ"
                       : difference.dataDiffers                          ? "data differs"
                                                                         : "spare differs";
    return std::string(what) + "; " + edcVerdict(difference);
}

// Lists the differences, which come in block and page order, by block,
// with runs of pages that differ alike on one line.
void printDifferences(std::ostream& out, const std::vector<PageDifference>& differences)
{
    std::size_t blocks = 0;
    std::size_t onlyFirst = 0;
    std::size_t onlySecond = 0;
    for (std::size_t i = 0; i < differences.size();) {
        const PageDifference& first = differences[i];
        std::size_t last = i;
        while (last + 1 < differences.size() && differences[last + 1].block == first.block &&
               differences[last + 1].page == differences[last].page + 1 && differAlike(differences[last + 1], first))
            ++last;
        if (i == 0 || differences[i - 1].block != first.block) {
            ++blocks;
            out << "Block " << first.block << ":\n";
        }
        out << "  page" << (last > i ? "s " : " ") << first.page;
        if (last > i)
            out << "-" << differences[last].page;
        out << ": " << pageVerdict(first) << "\n";
        for (; i <= last; ++i) {
            onlyFirst += differences[i].firstPassesEdc && !differences[i].secondPassesEdc ? 1 : 0;
            onlySecond += differences[i].secondPassesEdc && !differences[i].firstPassesEdc ? 1 : 0;
        }
    }
    out << Text::grouped(differences.size()) << (differences.size() == 1 ? " page differs" : " pages differ")
        << " in " << blocks << (blocks == 1 ? " block" : " blocks") << " (only A passes its EDC check in "
        << onlyFirst << ", only B in " << onlySecond << ").\n";
    if (onlyFirst == differences.size())
        out << "Use A: it passes its EDC check on every page where the reads differ; a third read that matches A "
               "makes sure.\n";
    else if (onlySecond == differences.size())
        out << "Use B: it passes its EDC check on every page where the reads differ; a third read that matches B "
               "makes sure.\n";
    else
        out << "Use neither as it is: read the chip again, or rebuild one dump from the reads with velarin-cli "
               "merge.\n";
}

// Lists numbers as "Title (n): a, b, c" or "Title: none".
template <typename Numbers, typename Print>
void printList(std::ostream& out, const char* title, const Numbers& numbers, Print print)
{
    out << title;
    if (numbers.empty()) {
        out << ": none\n";
        return;
    }
    out << " (" << numbers.size() << "):";
    const char* separator = " ";
    for (const auto& number : numbers) {
        out << separator;
        print(number);
        separator = ", ";
    }
    out << "\n";
}

} // namespace

CommandLine::CommandLine(std::ostream& out, std::ostream& err) : out(out), err(err) {}

int CommandLine::run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return misuse("no command given", "velarin-cli --help lists the commands.");
    const std::string& name = arguments[0];
    const std::size_t given = arguments.size() - 1;
    if (name == "--help" || name == "-h" || name == "--version") {
        if (given != 0)
            return misuse(name + " takes no arguments, got " + std::to_string(given),
                          "velarin-cli --help lists the commands.");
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
        return misuse("unknown command '" + Text::printable(name) + "'",
                      "The commands are generate, verify, compare, merge and info: velarin-cli --help tells more.");

    // Options come before "--"; every argument after it is a path. Help
    // wins over a mistake, so that asking for it always works.
    std::vector<std::string> paths;
    bool helpWanted = false;
    std::optional<std::string> unknownOption;
    const auto endOfOptions = std::find(arguments.begin() + 1, arguments.end(), "--");
    for (auto argument = arguments.begin() + 1; argument != arguments.end(); ++argument) {
        if (argument == endOfOptions)
            continue;
        if (argument > endOfOptions || argument->empty() || argument->front() != '-')
            paths.push_back(*argument);
        else if (*argument == "--help" || *argument == "-h")
            helpWanted = true;
        else if (!unknownOption)
            unknownOption = *argument;
    }
    if (helpWanted) {
        out << commandHelp(*command);
        return success;
    }
    if (unknownOption)
        return misuse("unknown option '" + Text::printable(*unknownOption) + "'",
                      "To name a file that begins with '-', put -- before the paths: " + synopsis(*command) +
                          " becomes velarin-cli " + command->name + " -- " + command->operands + ".");
    if (paths.size() < command->fewestPaths || paths.size() > command->mostPaths)
        return misuse(name + " takes " + pathCount(*command) + ", got " + std::to_string(paths.size()),
                      "Usage: " + synopsis(*command));
    if (name == "generate")
        return generate(paths[0], paths[1], paths[2]);
    if (name == "verify")
        return verify(paths);
    if (name == "compare")
        return compare(paths[0], paths[1]);
    if (name == "merge")
        return merge(paths);
    return info(paths[0]);
}

void CommandLine::report(const char* level, const GenerateRun::Notice& notice)
{
    err << program << ": " << level << ": ";
    if (!notice.role.empty())
        err << notice.role << " '" << notice.path << "': ";
    err << notice.reason << "\n";
    if (!notice.hint.empty())
        err << "hint: " << notice.hint << "\n";
}

int CommandLine::fail(const GenerateRun::Notice& failure, int status)
{
    report("error", failure);
    return status;
}

int CommandLine::fail(const GenerateRun::Failure& failure)
{
    switch (failure.kind) {
    case GenerateRun::ErrorKind::io:
        return fail(failure, ioError);
    case GenerateRun::ErrorKind::lostBlock:
        return fail(failure, lostBlock);
    case GenerateRun::ErrorKind::outOfBlocks:
        return fail(failure, outOfBlocks);
    case GenerateRun::ErrorKind::other:
        break;
    }
    return fail(failure, otherError);
}

int CommandLine::fail(const Exception& error, const std::string& role, const std::string& path)
{
    return fail(GenerateRun::explain(error, role, path));
}

int CommandLine::misuse(const std::string& problem, const std::string& hint)
{
    return fail(GenerateRun::Notice{"", "", problem, hint}, usageError);
}

void CommandLine::warn(const std::vector<GenerateRun::Notice>& warnings)
{
    for (const GenerateRun::Notice& warning : warnings)
        report("warning", warning);
}

int CommandLine::generate(const std::string& xboxPath, const std::string& devicePath, const std::string& outputPath)
{
    const GenerateRun::Outcome outcome = GenerateRun::run(xboxPath, devicePath, outputPath);
    warn(outcome.warnings);
    if (outcome.failure)
        return fail(*outcome.failure);
    out << describeSuccess(outcome, outputPath);
    return success;
}

// Loads a dump, warning at once when the file is longer than the image.
XNandFlashUPtr CommandLine::load(const std::string& path, const std::string& role)
{
    std::vector<GenerateRun::Notice> warnings;
    XNandFlashUPtr image = loadDump(path, role, warnings);
    warn(warnings);
    return image;
}

int CommandLine::verify(const std::vector<std::string>& paths)
{
    std::string role = imageRole;
    std::string path = paths[0];
    try {
        XNandFlashUPtr image = load(path, role);
        role = GenerateRun::deviceRole;
        path = paths[1];
        XNandFlashUPtr device = load(path, role);
        if (!XFlashFileSystem::holdsRoot(*image) && XFlashFileSystem::holdsRoot(*device))
            return fail(GenerateRun::Notice{imageRole, paths[0],
                                            "holds no file system, but the Halvorn dump '" + paths[1] +
                                                "' does: the two are the wrong way round",
                                            "Swap the first two paths: velarin-cli verify IMAGE HALVORN_DUMP "
                                            "[XBOX_DUMP]."},
                        otherError);
        const std::set<unsigned long> deviceBadBlocks = ImageCheck::readBadBlocks(device);
        std::optional<ImageCheck::Reference> reference;
        bool isTheXboxDump = false;
        if (paths.size() == 3) {
            role = GenerateRun::xboxRole;
            path = paths[2];
            XNandFlashUPtr xbox = load(path, role);
            isTheXboxDump = std::memcmp(image->getPage(0, 0), xbox->getPage(0, 0), image->getImageSize()) == 0;
            reference = ImageCheck::Reference::ofMountedDump(xbox);
        }
        role = imageRole;
        path = paths[0];
        const std::vector<ImageCheck::Finding> findings =
            ImageCheck::run(*image, deviceBadBlocks, reference ? &*reference : nullptr);
        if (findings.empty()) {
            out << "safe to flash\n";
            return success;
        }
        if (const std::string never = neverGenerated(*image, deviceBadBlocks, isTheXboxDump); !never.empty())
            return fail(GenerateRun::Notice{imageRole, paths[0], never,
                                            "Run generate first and verify what it writes: " +
                                                cliCommand("generate", {paths.size() == 3 ? paths[2] : paths[0],
                                                                        paths[1], "halvorn-image.bin"})},
                        negative);
        for (const ImageCheck::Finding& finding : findings)
            out << finding.text << "\n";
        out << "not safe to flash: " << findings.size() << (findings.size() == 1 ? " finding" : " findings") << "\n";
        err << "hint: " << unsafeImageHint << "\n";
        return negative;
    } catch (const Exception& error) {
        return fail(error, role, path);
    }
}

// Why an image that failed its check was never generated at all, or empty:
// it is the Xbox 360 dump itself, or none of the chip's bad blocks is
// marked bad in it.
std::string CommandLine::neverGenerated(const XNandFlash& image, const std::set<unsigned long>& deviceBadBlocks,
                                        bool isTheXboxDump)
{
    if (isTheXboxDump)
        return std::string("is the ") + GenerateRun::xboxRole + " itself, not an image generated from it";
    if (deviceBadBlocks.empty())
        return std::string();
    const std::set<unsigned long> imageBadBlocks = XFlashLayout::markedBadBlocks(image);
    for (const unsigned long block : deviceBadBlocks)
        if (imageBadBlocks.count(block) != 0)
            return std::string();
    return "was never generated: none of the Halvorn chip's " + std::to_string(deviceBadBlocks.size()) +
           (deviceBadBlocks.size() == 1 ? " bad block is" : " bad blocks is") + " marked bad in it";
}

int CommandLine::compare(const std::string& firstPath, const std::string& secondPath)
{
    if (firstPath == secondPath || DumpFile::sameFile(firstPath, secondPath))
        return fail(GenerateRun::Notice{secondDumpRole, secondPath,
                                        "is the same file as dump A '" + firstPath + "'",
                                        "Read the chip a second time into a new file and compare the two reads: "
                                        "one read compared with itself proves nothing."},
                    usageError);
    std::string role = firstDumpRole;
    std::string path = firstPath;
    try {
        const XNandFlashUPtr first = load(firstPath, role);
        role = secondDumpRole;
        path = secondPath;
        const XNandFlashUPtr second = load(secondPath, role);
        out << "A: " << firstPath << "\nB: " << secondPath << "\n";
        const std::vector<PageDifference> differences = compareDumps(*first, *second);
        if (differences.empty()) {
            out << "The dumps are identical. If they are two separate reads of the chip, the read is good and "
                   "either can be used; two copies of one read prove nothing.\n";
            return success;
        }
        printDifferences(out, differences);
        out << ChipMap::ofDifferences(differences).draw();
        return negative;
    } catch (const Exception& error) {
        return fail(error, role, path);
    }
}

int CommandLine::merge(const std::vector<std::string>& paths)
{
    const std::vector<std::string> reads(paths.begin(), paths.end() - 1);
    const std::string& output = paths.back();
    if (const std::optional<std::size_t> read = DumpMerge::findOutputAmongReads(reads, output))
        return misuse("OUTPUT is read " + std::to_string(*read + 1) + ": merge never writes over one of its reads",
                      "Choose another name for OUTPUT: a merge never writes over one of its reads.");
    if (const auto repeated = DumpMerge::findRepeatedRead(reads))
        return misuse("read " + std::to_string(repeated->second + 1) + " is the same file as read " +
                          std::to_string(repeated->first + 1),
                      "Give each read once: a file given twice would count twice in a majority.");
    const DumpMerge::Outcome outcome = DumpMerge::run(reads, output);
    warn(outcome.warnings);
    if (outcome.failure)
        return fail(*outcome.failure);
    if (!outcome.failingPages.empty())
        warn({describeFailingPages(outcome.failingPages, output)});
    for (std::size_t read = 0; read < reads.size(); ++read)
        out << "Read " << read + 1 << ": " << reads[read] << "\n";
    const DumpMerge::Result& result = outcome.result;
    if (result.pages.empty()) {
        out << "The reads are identical: merging was not needed. " << output << " holds the same bytes.\n";
        return success;
    }
    if (!result.resolved()) {
        out << describeUnresolved(result) << ChipMap::ofMerge(result).draw()
            << "Nothing was written. Read the chip again and add the read to the merge.\n";
        return negative;
    }
    out << describeDecisions(result) << ChipMap::ofMerge(result).draw() << "Merged dump saved to " << output
        << ".\n";
    return success;
}

int CommandLine::info(const std::string& path)
{
    try {
        XNandFlashUPtr image = load(path, dumpRole);
        out << "Dump: " << path << "\n";
        DumpInfo::describe(out, *image);
        return success;
    } catch (const Exception& error) {
        return fail(error, dumpRole, path);
    }
}

} // namespace Velarin
