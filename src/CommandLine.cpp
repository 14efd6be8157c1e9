#include "CommandLine.h"

#include "ChipMap.h"
#include "DumpComparison.h"
#include "DumpMerge.h"
#include "ImageCheck.h"
#include "Messages.h"
#include "Text.h"
#include "XFlashFileSystem.h"

#include <cstdint>
#include <iomanip>
#include <memory>
#include <optional>
#include <set>

namespace Velarin {

namespace {

const char* const usageText =
    "Usage:\n"
    "  velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT\n"
    "      Write the Halvorn NAND-flash image made from the Xbox 360 dump and\n"
    "      the Halvorn dump to OUTPUT.\n"
    "      The image is checked before it is written.\n"
    "  velarin-cli verify IMAGE HALVORN_DUMP [XBOX_DUMP]\n"
    "      Check an image before flashing it: it mounts, its bad blocks are the\n"
    "      Halvorn chip's and no file uses one; with XBOX_DUMP, every file holds\n"
    "      the data of the Xbox 360 dump. Prints \"safe to flash\" or what it found.\n"
    "  velarin-cli compare DUMP_A DUMP_B\n"
    "      List the pages in which two reads of a chip differ, and which read\n"
    "      passes its EDC check there.\n"
    "  velarin-cli merge READ1 READ2 [READ3 ...] OUTPUT\n"
    "      Rebuild one dump from two or more reads of a chip, page by page: where\n"
    "      the reads differ, the one page that passes its EDC check, else the\n"
    "      page most reads hold. Writes OUTPUT only when every page is decided.\n"
    "  velarin-cli info DUMP\n"
    "      Show the bad blocks, remaps, root, files and a map of a dump.\n"
    "  velarin-cli --help | --version\n"
    "\n"
    "Exit status: 0 success, 1 verify found a fault, compare found a\n"
    "difference or merge left a page unresolved, 2 usage error, 3 I/O error,\n"
    "4 file system inconsistency, 5 not enough free blocks, 6 any other error.\n";

struct Command {
    const char* name;
    std::size_t fewestPaths;
    std::size_t mostPaths; // SIZE_MAX: no limit
};

const Command commands[] = {
    {"generate", 3, 3}, {"verify", 2, 3}, {"compare", 2, 2}, {"merge", 3, SIZE_MAX}, {"info", 1, 1}};

const char* const imageRole = "image";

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

void printFileSystem(std::ostream& out, const XFlashFileSystem& fs)
{
    const auto remaps = fs.getRemappedBlocks();
    printList(out, "Remapped blocks", remaps,
              [&](const auto& remap) { out << remap.first << " -> " << remap.second; });
    out << "Root block: " << fs.getRootBlock() << " (sequence " << fs.getRootSequence() << ")\n";
    const auto directory = fs.getDirectoryEntries();
    out << "Files (" << directory.size() << "):\n";
    for (const auto& entry : directory) {
        out << "  " << std::left << std::setw(22) << Text::printable(entry.name) << std::right << "  start "
            << std::setw(4) << entry.startBlock << "  size " << std::setw(10) << entry.size << "  timestamp "
            << Text::hex(entry.timestamp, 8) << "  blocks " << fs.getChain(entry).size() << "\n";
    }
    out << "Replacement blocks available: " << fs.countReplacementBlocks() << "\n";
}

} // namespace

CommandLine::CommandLine(std::ostream& out, std::ostream& err) : out(out), err(err) {}

int CommandLine::run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return misuse("no command given");
    const std::string& name = arguments[0];
    const std::size_t paths = arguments.size() - 1;
    if (name == "--help" || name == "--version") {
        if (paths != 0)
            return misuse(name + " takes no arguments, got " + std::to_string(paths));
        if (name == "--help")
            return usage(out, success);
        out << "velarin-cli " << VELARIN_VERSION << "\n";
        return success;
    }
    for (const Command& command : commands) {
        if (name != command.name)
            continue;
        if (paths < command.fewestPaths || paths > command.mostPaths)
            return misuse(name + " takes " + pathCount(command) + ", got " + std::to_string(paths));
        if (name == "generate")
            return generate(arguments[1], arguments[2], arguments[3]);
        if (name == "verify")
            return verify({arguments.begin() + 1, arguments.end()});
        if (name == "compare")
            return compare(arguments[1], arguments[2]);
        if (name == "merge")
            return merge({arguments.begin() + 1, arguments.end()});
        return info(arguments[1]);
    }
    return misuse("unknown command '" + Text::printable(name) + "'");
}

int CommandLine::usage(std::ostream& stream, int status)
{
    stream << usageText;
    return status;
}

int CommandLine::misuse(const std::string& problem)
{
    err << "velarin-cli: " << problem << "\n\n";
    return usage(err, usageError);
}

void CommandLine::warn(const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings)
        err << "Warning: " << warning << "\n";
}

// Prints the reason and hint, after the failure's message as the window
// shows it when `withMessage`, and returns the exit status of its kind.
int CommandLine::fail(const GenerateRun::Failure& failure, bool withMessage)
{
    if (withMessage) {
        err << failure.message;
        if (failure.message.back() != '\n')
            err << "\n";
    }
    err << describeFailure(failure);
    switch (failure.kind) {
    case GenerateRun::ErrorKind::io:
        return ioError;
    case GenerateRun::ErrorKind::lostBlock:
        return lostBlock;
    case GenerateRun::ErrorKind::outOfBlocks:
        return outOfBlocks;
    case GenerateRun::ErrorKind::other:
        break;
    }
    return otherError;
}

int CommandLine::generate(const std::string& xboxPath, const std::string& devicePath, const std::string& outputPath)
{
    const GenerateRun::Outcome outcome = GenerateRun::run(xboxPath, devicePath, outputPath);
    warn(outcome.warnings);
    if (outcome.failure)
        return fail(*outcome.failure, true);
    out << Messages::generated << describeChanges(outcome.changes);
    return success;
}

// Loads a dump, warning at once when the file is longer than the image.
XNandFlashUPtr CommandLine::load(const std::string& path, const std::string& role)
{
    std::vector<std::string> warnings;
    XNandFlashUPtr image = loadDump(path, role, warnings);
    warn(warnings);
    return image;
}

int CommandLine::verify(const std::vector<std::string>& paths)
{
    std::string role = imageRole;
    try {
        XNandFlashUPtr image = load(paths[0], role);
        role = GenerateRun::deviceRole;
        XNandFlashUPtr device = load(paths[1], role);
        const std::set<unsigned long> deviceBadBlocks = ImageCheck::readBadBlocks(device);
        std::optional<ImageCheck::Reference> reference;
        if (paths.size() == 3) {
            role = GenerateRun::xboxRole;
            XNandFlashUPtr xbox = load(paths[2], role);
            reference = ImageCheck::Reference::ofMountedDump(xbox);
        }
        role = imageRole;
        const std::vector<ImageCheck::Finding> findings =
            ImageCheck::run(*image, deviceBadBlocks, reference ? &*reference : nullptr);
        if (findings.empty()) {
            out << "safe to flash\n";
            return success;
        }
        for (const ImageCheck::Finding& finding : findings)
            out << finding.text << "\n";
        out << "not safe to flash: " << findings.size() << (findings.size() == 1 ? " finding" : " findings") << "\n";
        return negative;
    } catch (const Exception& error) {
        return fail(GenerateRun::explain(error, role), false);
    }
}

int CommandLine::compare(const std::string& firstPath, const std::string& secondPath)
{
    std::string role = firstPath;
    try {
        const XNandFlashUPtr first = load(firstPath, role);
        role = secondPath;
        const XNandFlashUPtr second = load(secondPath, role);
        out << "A: " << firstPath << "\nB: " << secondPath << "\n";
        const std::vector<PageDifference> differences = compareDumps(*first, *second);
        if (differences.empty()) {
            out << "The dumps are identical.\n";
            return success;
        }
        printDifferences(out, differences);
        out << ChipMap::ofDifferences(differences).draw();
        return negative;
    } catch (const Exception& error) {
        return fail(GenerateRun::explain(error, role), false);
    }
}

int CommandLine::merge(const std::vector<std::string>& paths)
{
    const std::vector<std::string> reads(paths.begin(), paths.end() - 1);
    const std::string& output = paths.back();
    if (const std::optional<std::size_t> read = DumpMerge::findOutputAmongReads(reads, output))
        return misuse("OUTPUT is read " + std::to_string(*read + 1) + ": merge never writes over one of its reads");
    const DumpMerge::Outcome outcome = DumpMerge::run(reads, output);
    warn(outcome.warnings);
    if (outcome.failure)
        return fail(*outcome.failure, false);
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
        XNandFlashUPtr image = load(path, path);
        out << "Dump: " << path << "\n";

        XFlashFileSystem scan(image, false);
        printList(out, "Bad blocks", scan.getBadBlocks(), [&](unsigned long block) { out << block; });
        image = scan.releaseFlash();
        if (!XFlashFileSystem::holdsRoot(*image)) {
            out << "No file system: no block holds a root (a blank or Halvorn dump has none).\n";
        } else {
            XFlashFileSystem fs(image, true);
            printFileSystem(out, fs);
            image = fs.detachFlash();
        }
        out << ChipMap::ofDump(image).draw();
        return success;
    } catch (const Exception& error) {
        // The window's texts speak of generating; the reason says it all here.
        return fail(GenerateRun::explain(error, path), false);
    }
}

} // namespace Velarin
