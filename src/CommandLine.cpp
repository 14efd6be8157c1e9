#include "CommandLine.h"

#include "Messages.h"
#include "NandFlash.h"
#include "Text.h"
#include "XFlashFileSystem.h"

#include <iomanip>
#include <set>

namespace Velarin {

namespace {

const char* const usageText =
    "Usage:\n"
    "  velarin-cli generate XBOX_DUMP HALVORN_DUMP OUTPUT\n"
    "      Write the Halvorn NAND-flash image made from the Xbox 360 dump and\n"
    "      the Halvorn dump to OUTPUT.\n"
    "  velarin-cli info DUMP\n"
    "      Show the bad blocks, remaps, root and files of a dump.\n"
    "  velarin-cli --help | --version\n"
    "\n"
    "Exit status: 0 success, 2 usage error, 3 I/O error, 4 file system\n"
    "inconsistency, 5 not enough free blocks, 6 any other error.\n";

struct Command {
    const char* name;
    std::size_t paths;
};

const Command commands[] = {{"generate", 3}, {"info", 1}};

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
        if (paths != command.paths)
            return misuse(name + " takes " + std::to_string(command.paths) + (command.paths == 1 ? " path" : " paths") +
                          ", got " + std::to_string(paths));
        if (name == "generate")
            return generate(arguments[1], arguments[2], arguments[3]);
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

int CommandLine::info(const std::string& path)
{
    try {
        XNandFlashUPtr image(new XNandFlash(path));
        if (image->getLoadedFileSize() > image->getImageSize())
            warn({path + " " + describeDumpSize(image->getLoadedFileSize(), image->getImageSize())});
        out << "Dump: " << path << "\n";

        XFlashFileSystem scan(image, false);
        printList(out, "Bad blocks", scan.getBadBlocks(), [&](unsigned long block) { out << block; });
        image = scan.releaseFlash();
        if (!XFlashFileSystem::holdsRoot(*image)) {
            out << "No file system: no block holds a root (a blank or Halvorn dump has none).\n";
            return success;
        }
        const XFlashFileSystem fs(image, true);
        printFileSystem(out, fs);
        return success;
    } catch (const Exception& error) {
        // The window's texts speak of generating; the reason says it all here.
        return fail(GenerateRun::explain(error, path), false);
    }
}

} // namespace Velarin
