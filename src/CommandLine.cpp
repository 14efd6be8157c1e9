#include "CommandLine.h"

#include "Messages.h"
#include "NandFlash.h"
#include "PageSpare.h"
#include "Velarin.h"
#include "XFlashFileSystem.h"

#include <iomanip>
#include <optional>
#include <sstream>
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

// Names come from the dump; keep terminal control bytes out of the output.
std::string printable(const std::string& name)
{
    std::ostringstream text;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            text << c;
        else
            text << "\\x" << std::hex << std::setw(2) << std::setfill('0') << unsigned{c};
    }
    return text.str();
}

std::string hex(unsigned long value, int digits)
{
    std::ostringstream text;
    text << "0x" << std::uppercase << std::hex << std::setw(digits) << std::setfill('0') << value;
    return text.str();
}

// Collects what a Generate run changed, for the summary after it.
class ChangeSummary : public XFlashFileSystem::ChangeListener {
public:
    void blockRestored(unsigned long block, std::optional<unsigned long> reserve) override
    {
        restored.push_back({block, reserve});
    }

    void blockRelocated(const XFlashFileSystem::DirectoryEntry& owner, unsigned long from, unsigned long to) override
    {
        relocated.push_back({owner.name, from, to});
    }

    void blockMarkedBad(unsigned long block) override { markedBad.push_back(block); }

    void print(std::ostream& out) const
    {
        printList(out, "Restored blocks", restored, [&](const Restore& r) {
            out << r.block << (r.reserve ? " (from reserve block " + std::to_string(*r.reserve) + ")" : " (erased)");
        });
        printList(out, "Blocks marked bad", markedBad, [&](unsigned long block) { out << block; });
        printList(out, "Relocated blocks", relocated, [&](const Relocation& r) {
            out << r.from << " -> " << r.to << " (" << printable(r.file) << ")";
        });
    }

private:
    struct Restore {
        unsigned long block;
        std::optional<unsigned long> reserve;
    };
    struct Relocation {
        std::string file;
        unsigned long from;
        unsigned long to;
    };

    std::vector<Restore> restored;
    std::vector<unsigned long> markedBad;
    std::vector<Relocation> relocated;
};

void printFileSystem(std::ostream& out, const XFlashFileSystem& fs)
{
    const auto remaps = fs.getRemappedBlocks();
    printList(out, "Remapped blocks", remaps,
              [&](const auto& remap) { out << remap.first << " -> " << remap.second; });
    out << "Root block: " << fs.getRootBlock() << " (sequence " << fs.getRootSequence() << ")\n";
    const auto directory = fs.getDirectoryEntries();
    out << "Files (" << directory.size() << "):\n";
    for (const auto& entry : directory) {
        out << "  " << std::left << std::setw(22) << printable(entry.name) << std::right << "  start "
            << std::setw(4) << entry.startBlock << "  size " << std::setw(10) << entry.size << "  timestamp "
            << hex(entry.timestamp, 8) << "  blocks " << fs.getChain(entry).size() << "\n";
    }
    out << "Replacement blocks available: " << fs.countReplacementBlocks() << "\n";
}

} // namespace

CommandLine::CommandLine(std::ostream& out, std::ostream& err) : out(out), err(err) {}

int CommandLine::run(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 1 && arguments[0] == "--help")
        return usage(out, success);
    if (arguments.size() == 1 && arguments[0] == "--version") {
        out << "velarin-cli " << VELARIN_VERSION << "\n";
        return success;
    }
    if (arguments.size() == 4 && arguments[0] == "generate")
        return generate(arguments[1], arguments[2], arguments[3]);
    if (arguments.size() == 2 && arguments[0] == "info")
        return info(arguments[1]);
    return usage(err, usageError);
}

int CommandLine::usage(std::ostream& stream, int status)
{
    stream << usageText;
    return status;
}

// Runs `action` and turns an error of the program into its message, a line
// of detail and the exit status.
template <typename Action>
int CommandLine::reportingErrors(Action action)
{
    try {
        return action();
    } catch (const IOError& error) {
        err << Messages::ioError(error.getPath()) << "\nFile: " << error.getPath() << "\n";
        return ioError;
    } catch (const LostBlockError& error) {
        err << Messages::inconsistency() << "Block: " << error.getBlock() << "\n";
        return lostBlock;
    } catch (const OutOfBlocksError&) {
        err << Messages::outOfBlocks();
        return outOfBlocks;
    } catch (const Exception& error) {
        err << Messages::unhandled(error.getFile(), error.getLine()) << "\nThrown in " << error.getFile()
            << " at line " << error.getLine() << "\n";
        return otherError;
    }
}

int CommandLine::generate(const std::string& xboxPath, const std::string& devicePath, const std::string& outputPath)
{
    return reportingErrors([&] {
        XNandFlashUPtr xbox;
        XNandFlashUPtr device;
        xbox = XNandFlashUPtr(new XNandFlash(xboxPath));
        device = XNandFlashUPtr(new XNandFlash(devicePath));
        ChangeSummary summary;
        Velarin().generate(xbox, device, summary);
        xbox->save(outputPath);
        out << Messages::generated;
        summary.print(out);
        return success;
    });
}

int CommandLine::info(const std::string& path)
{
    return reportingErrors([&] {
        XNandFlashUPtr image(new XNandFlash(path));
        out << "Dump: " << path << "\n";

        std::set<unsigned long> badBlocks;
        std::vector<std::pair<unsigned long, unsigned>> invalidMarkers;
        for (std::uint32_t block = 0; block < image->getBlockCount(); ++block) {
            const std::uint8_t marker = PageSpare::getBadBlockMarker(image->getPage(block, 0));
            if (marker == PageSpare::badBlockMarker)
                badBlocks.insert(block);
            else if (marker != PageSpare::goodBlockMarker)
                invalidMarkers.emplace_back(block, marker);
        }
        printList(out, "Bad blocks", badBlocks, [&](unsigned long block) { out << block; });

        for (const auto& [block, marker] : invalidMarkers)
            err << "Cannot mount: block " << block << " has the bad-block marker " << hex(marker, 2)
                << " (a good block has 0xFF, a bad one 0x00).\n";
        if (!invalidMarkers.empty())
            return otherError;
        try {
            const XFlashFileSystem fs(image, true);
            printFileSystem(out, fs);
            return success;
        } catch (const Exception&) {
            // The markers are sound, so the mount failed on an EDC check or
            // for want of a root. The failed mount took the image with it:
            // load it again to say which.
        }
        image = XNandFlashUPtr(new XNandFlash(path));
        if (const auto failure = XFlashFileSystem::findEdcFailure(*image, badBlocks))
            err << "Cannot mount: page " << failure->page << " of block " << failure->block
                << " fails its EDC check.\n";
        else
            err << "No file system: the dump has no root block (a blank or Halvorn dump has none).\n";
        return otherError;
    });
}

} // namespace Velarin
