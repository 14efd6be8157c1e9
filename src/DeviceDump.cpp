#include "DeviceDump.h"

#include "XFlashLayout.h"

#include <algorithm>

namespace Velarin {

bool looksLikeAConsoleDump(const XNandFlash& device, const XboxReference* xbox)
{
    const XFlashLayout::BlockScan scan = XFlashLayout::scanBlocks(device, true);
    if (!scan.rootBlock || scan.rootSequence == 0)
        return false;
    const XFlashLayout::BlockTable table = XFlashLayout::readBlockTable(device, *scan.rootBlock);
    // A console stands in for a bad block of a file: the table keeps the
    // block in its file's chain. An image frees each block it marks bad,
    // though a reserve block may go on naming it.
    const auto standsIn = [&](const std::pair<const XFlashLayout::Block, XFlashLayout::Block>& remap) {
        const std::uint16_t entry = table[remap.first];
        return scan.badBlocks.count(remap.first) != 0 && !XFlashLayout::isFreeEntry(entry) &&
               !XFlashLayout::isReservedEntry(entry);
    };
    if (std::any_of(scan.remaps.begin(), scan.remaps.end(), standsIn))
        return true;
    return xbox != nullptr && *scan.rootBlock == xbox->getRootBlock() && scan.rootSequence == xbox->getRootSequence() &&
           scan.badBlocks == xbox->getBadBlocks() && table == xbox->getBlockTable();
}

Notice deviceHoldsFileSystemWarning(const std::string& devicePath)
{
    return {Role::device, devicePath,
            "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
            "Make sure it was read from the Halvorn chip, not from the console."};
}

Notice deviceIsTheXboxDumpWarning(const std::string& devicePath)
{
    return {Role::device, devicePath,
            std::string("is byte-identical to the ") + Role::xbox + ": was the same file chosen twice?",
            "Choose the dump read from the Halvorn chip."};
}

} // namespace Velarin
