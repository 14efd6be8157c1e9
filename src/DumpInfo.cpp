/*
 * Appends a dump's report to the caller's string piece by piece, so the lines already added stay
 * there when a later step throws. The damaged pages are gathered apart from the text, for the
 * caller to report. DumpInfo::describe() drives the rest: bad blocks first, then either the file
 * system and its damage or the text for a dump without a root, and last the block map, which needs
 * the blocks of the damage found before it.
 */
#include "DumpInfo.h"

#include "ChipMap.h"
#include "Text.h"
#include "Wording.h"
#include "XFlashLayout.h"

#include <iomanip>
#include <map>
#include <optional>
#include <sstream>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\DumpInfo";

// --- Texts ------------------------------------------------------------------

const char* const badBlocksTitle = "Bad blocks";
const char* const remapsTitle = "Remapped blocks";
const std::string noFileSystemText =
    "No file system: no block holds a root (a blank or " + std::string(Wording::deviceDump) + " has none).\n";

std::string rootLine(XFlashLayout::Block block, std::uint32_t sequence)
{
    return "Root block: " + std::to_string(block) + " (sequence " + std::to_string(sequence) + ")\n";
}

std::string filesHeading(std::size_t files)
{
    return "Files (" + std::to_string(files) + "):\n";
}

// A file whose chain holds `chainBytes`, fewer than its size, is marked
// with them: the bytes past them are nowhere on flash.
std::string fileLine(const XFlashLayout::DirectoryEntry& entry, std::size_t blocks, std::uint64_t chainBytes)
{
    std::ostringstream line;
    // A width holds for the next item only and is a minimum: a longer name pushes the columns on
    // and is not cut. std::left would last, so std::right is set again for the numbers.
    line << "  " << std::left << std::setw(22) << Text::printable(entry.name) << std::right << "  start "
         << std::setw(4) << entry.startBlock << "  size " << std::setw(10) << entry.size << "  timestamp "
         << Text::hex(entry.timestamp, 8) << "  blocks " << blocks;
    // With 16384 bytes to a block, a chain of 2 blocks holds 32768: an entry of 40000 bytes is
    // marked short, one of 32768 or fewer is not.
    if (chainBytes < entry.size)
        line << "  short: its chain holds " << chainBytes << " bytes";
    line << "\n";
    return line.str();
}

std::string replacementBlocksLine(std::size_t count)
{
    return "Replacement blocks available: " + std::to_string(count) + "\n";
}

// --- The report -------------------------------------------------------------

void describeFileSystem(const XNandFlash& image, const XFlashLayout::FileSystemView& fs, std::string& report)
{
    report += Text::titledList(remapsTitle, fs.scan.remaps, SIZE_MAX, [](const auto& remap) {
        return std::to_string(remap.first) + " -> " + std::to_string(remap.second);
    });
    // Needs a view with a root: describe() calls this only once holdsRoot() is true and the second
    // read has not thrown.
    report += rootLine(*fs.scan.rootBlock, fs.scan.rootSequence);
    report += filesHeading(fs.files.size());
    for (const XFlashLayout::FileRecord& file : fs.files) {
        const std::size_t blocks = file.chain.size();
        report += fileLine(file.entry, blocks, blocks * FileData::blockDataBytes(image));
    }
    report += replacementBlocksLine(XFlashLayout::replacementBlocks(image, fs.table, fs.scan.badBlocks).size());
}

DumpInfo::Damage damageOf(const XNandFlash& image, const XFlashLayout::FileSystemView& fs)
{
    DumpInfo::Damage damage;
    const std::map<XFlashLayout::Block, std::string> owners = FileData::owners(fs);
    for (const XFlashLayout::PageAddress& page : XFlashLayout::findEdcFailures(image, fs.scan.badBlocks, SIZE_MAX)) {
        // A failing page in a block that no file owns is kept too, with no name.
        const auto owner = owners.find(page.block);
        damage.edcFailures.push_back(
            {page, owner == owners.end() ? std::nullopt : std::optional<std::string>(owner->second)});
    }
    damage.read = ReadCheck::run(image, fs);
    return damage;
}

} // namespace

std::set<XFlashLayout::Block> DumpInfo::Damage::blocks() const
{
    std::set<XFlashLayout::Block> blocks;
    for (const FileData::Page& page : edcFailures)
        blocks.insert(page.address.block);
    // The read check can name a block number past the chip's last. Such a place stays in `read`
    // but gives no block here.
    for (const ReadCheck::Damage& place : read)
        if (place.place.block < XNandFlash::blocks)
            blocks.insert(place.place.block);
    return blocks;
}

DumpInfo::Damage DumpInfo::describe(const XNandFlash& image, std::string& report)
{
    // The bad blocks are reported before a full read can fail.
    XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystemOrThrow(image, false, sourceFile, __LINE__);
    report += Text::titledList(badBlocksTitle, fs.scan.badBlocks, SIZE_MAX,
                               [](XFlashLayout::Block block) { return std::to_string(block); });
    Damage damage;
    if (XFlashLayout::holdsRoot(image)) {
        // Read as a mount reads it, but around the pages that fail their
        // EDC check, which the damage reports instead.
        fs = XFlashLayout::readFileSystemOrThrow(image, true, XFlashLayout::noEdcCheck, sourceFile, __LINE__);
        damage = damageOf(image, fs);
        describeFileSystem(image, fs, report);
    } else {
        // No root but one whose page 0 the read dropped: a console's dump all the same.
        damage.read = ReadCheck::droppedRoots(image, std::nullopt, 0);
        report += noFileSystemText;
    }
    // Without a root, `fs` is still the view of the first read, and only dropped roots can mark
    // damage on the map.
    report += ChipMap::ofDump(image, fs, damage.blocks()).draw();
    return damage;
}

} // namespace Velarin
