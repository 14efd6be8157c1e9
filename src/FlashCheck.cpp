#include "FlashCheck.h"

#include "PageSpare.h"

#include <array>
#include <cstring>

namespace Velarin {

namespace {

using XFlashLayout::Block;

// What the image's file system says each block holds, for the differences
// to name: the file whose chain takes it, or the root. An image that does
// not mount names no owners.
struct Owners {
    std::array<const XFlashLayout::DirectoryEntry*, XNandFlash::blocks> files{};
    std::optional<Block> root;
};

Owners ownersOf(const XFlashLayout::FileSystemView& fs)
{
    Owners owners;
    if (fs.failure)
        return owners;
    owners.root = fs.scan.rootBlock;
    for (const XFlashLayout::FileRecord& file : fs.files)
        for (const Block block : file.chain)
            owners.files[block] = &file.entry;
    return owners;
}

// What a page read back as other than the image's page shows.
FlashCheck::Difference::Kind kindOfPage(const std::uint8_t* readBack, std::size_t pageSize)
{
    using Kind = FlashCheck::Difference::Kind;
    if (const std::optional<std::uint8_t> blank = XFlashLayout::blankAs(readBack, pageSize))
        return *blank == 0x00 ? Kind::readsDropped : Kind::readsErased;
    return PageSpare::hasValidEdc(readBack) ? Kind::otherBytes : Kind::failsEdc;
}

} // namespace

FlashCheck::Meaning FlashCheck::Difference::meaning() const
{
    switch (kind) {
    case Kind::failsEdc:
    case Kind::readsDropped:
    case Kind::markUnclear:
        return Meaning::misread;
    case Kind::otherBytes:
    case Kind::readsErased:
    case Kind::markReadsGood:
        return Meaning::notHeld;
    case Kind::newBadBlock:
        break;
    }
    return Meaning::newBadBlock;
}

std::vector<FlashCheck::Difference> FlashCheck::run(const XNandFlash& image, const XNandFlash& readBack)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true);
    const Owners owners = ownersOf(fs);
    const std::size_t pageSize = image.getPageSize();
    std::vector<Difference> differences;
    for (Block block = 0; block < image.getBlockCount(); ++block) {
        const XFlashLayout::DirectoryEntry* file = owners.files[block];
        Difference place{Difference::Kind::otherBytes, block, std::nullopt, file ? file->name : std::string(),
                         owners.root == block};
        const std::uint8_t* readBackPageZero = readBack.getPage(block, 0);
        const std::uint8_t marker = PageSpare::getBadBlockMarker(readBackPageZero);
        if (fs.scan.badBlocks.count(block) != 0) {
            // The other pages of a bad block read as they will; its marker
            // reading good is a block the console would use, and one
            // neither good nor bad stops its mount.
            if (marker != PageSpare::badBlockMarker) {
                place.kind =
                    marker == PageSpare::goodBlockMarker ? Difference::Kind::markReadsGood : Difference::Kind::markUnclear;
                differences.push_back(place);
            }
            continue;
        }
        // A page 0 that reads all 0x00 marks its block bad too, but is far
        // more often a page the reader dropped: it is told as that, below.
        if (marker == PageSpare::badBlockMarker && !XFlashLayout::holdsOnly(readBackPageZero, pageSize, 0x00)) {
            place.kind = Difference::Kind::newBadBlock;
            differences.push_back(place);
            continue;
        }
        for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page) {
            const std::uint8_t* read = readBack.getPage(block, page);
            if (std::memcmp(read, image.getPage(block, page), pageSize) == 0)
                continue;
            place.page = page;
            place.kind = kindOfPage(read, pageSize);
            differences.push_back(place);
        }
    }
    return differences;
}

} // namespace Velarin
