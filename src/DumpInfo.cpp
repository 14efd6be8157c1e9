#include "DumpInfo.h"

#include "ChipMap.h"
#include "Text.h"
#include "XFlashFileSystem.h"
#include "XFlashLayout.h"

#include <iomanip>

namespace Velarin::DumpInfo {

namespace {

const char* const sourceFile = ".\\src\\DumpInfo";

// --- Texts ------------------------------------------------------------------

const char* const badBlocksTitle = "Bad blocks";
const char* const remapsTitle = "Remapped blocks";
const char* const noFileSystemText = "No file system: no block holds a root (a blank or Halvorn dump has none).";

// "Title (n): a, b, c" or "Title: none".
template <typename Items, typename Print>
void writeList(std::ostream& out, const char* title, const Items& items, Print print)
{
    out << title;
    if (items.empty()) {
        out << ": none\n";
        return;
    }
    out << " (" << items.size() << "):";
    const char* separator = " ";
    for (const auto& item : items) {
        out << separator;
        print(item);
        separator = ", ";
    }
    out << "\n";
}

void writeRoot(std::ostream& out, unsigned long block, std::uint32_t sequence)
{
    out << "Root block: " << block << " (sequence " << sequence << ")\n";
}

void writeFilesHeading(std::ostream& out, std::size_t files)
{
    out << "Files (" << files << "):\n";
}

void writeFile(std::ostream& out, const XFlashFileSystem::DirectoryEntry& entry, std::size_t blocks)
{
    out << "  " << std::left << std::setw(22) << Text::printable(entry.name) << std::right << "  start "
        << std::setw(4) << entry.startBlock << "  size " << std::setw(10) << entry.size << "  timestamp "
        << Text::hex(entry.timestamp, 8) << "  blocks " << blocks << "\n";
}

void writeReplacementBlocks(std::ostream& out, std::size_t count)
{
    out << "Replacement blocks available: " << count << "\n";
}

// --- The report -------------------------------------------------------------

void describeFileSystem(std::ostream& out, const XNandFlash& image)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystemOrThrow(image, true, sourceFile, __LINE__);
    writeList(out, remapsTitle, fs.scan.remaps,
              [&](const auto& remap) { out << remap.first << " -> " << remap.second; });
    writeRoot(out, fs.scan.rootBlock, fs.scan.rootSequence);
    writeFilesHeading(out, fs.directory.size());
    for (const auto& entry : fs.directory)
        writeFile(out, entry, XFlashLayout::chain(fs.table, entry.startBlock).size());
    writeReplacementBlocks(out, XFlashLayout::replacementBlocks(image, fs.table, fs.scan.badBlocks).size());
}

} // namespace

void describe(std::ostream& out, const XNandFlash& image)
{
    const XFlashLayout::FileSystemView blocks = XFlashLayout::readFileSystemOrThrow(image, false, sourceFile, __LINE__);
    writeList(out, badBlocksTitle, blocks.badBlocks, [&](unsigned long block) { out << block; });
    if (XFlashFileSystem::holdsRoot(image))
        describeFileSystem(out, image);
    else
        out << noFileSystemText << "\n";
    out << ChipMap::ofDump(image).draw();
}

} // namespace Velarin::DumpInfo
