#include "ReadCheck.h"

#include "FileData.h"
#include "PageSpare.h"
#include "Text.h"

#include <algorithm>
#include <set>
#include <utility>

namespace Velarin {

namespace {

using XFlashLayout::Block;
using Damage = ReadCheck::Damage;
using Kind = ReadCheck::Damage::Kind;

// --- What a page reads as -----------------------------------------------------

// The byte a blank page reads as throughout, 0xFF or 0x00; none for a
// written page.
std::optional<std::uint8_t> blankAs(const std::uint8_t* page)
{
    return XFlashLayout::blankAs(page, XNandFlash::rawPageBytes);
}

bool isWritten(const std::uint8_t* page)
{
    return !blankAs(page);
}

// The byte `block` reads as throughout, when it is blank throughout.
std::optional<std::uint8_t> blockBlankAs(const XNandFlash& image, Block block)
{
    return XFlashLayout::blankAs(image.getPage(block, 0), image.getBlockSize());
}

// The pages of a block that hold a file's bytes when it holds `bytes` of
// them, from page 0 on: at least one.
std::uint32_t pagesHolding(const XNandFlash& image, std::uint64_t bytes)
{
    const std::uint64_t pages = (bytes + PageSpare::pageDataSize - 1) / PageSpare::pageDataSize;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(pages, 1, image.getPagesPerBlock()));
}

// A place of damage, and for a blank page or block what it reads as.
Damage at(Kind kind, Block block, std::uint32_t page, const std::optional<std::string>& file,
          std::uint8_t blank = 0xFF)
{
    Damage damage{kind, {block, page}, file};
    damage.blank = blank;
    return damage;
}

// --- One block of a file ------------------------------------------------------

// The home block whose data a reserve block holds though it reads bad for
// its page 0 alone, all 0x00: a later page names the home block and passes
// its EDC check. The console's bad-block mark leaves page 0's data 0xFF and
// erases the rest, so the reader dropped page 0 of a stand-in.
std::optional<Block> homeOfStandInWithoutFirstPage(const XNandFlash& image, Block reserve)
{
    const Block reserveStart = image.getBlockCount() - image.getReserveBlockCount();
    if (reserve < reserveStart || !XFlashLayout::holdsOnly(image.getPage(reserve, 0), XNandFlash::rawPageBytes, 0x00))
        return std::nullopt;
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); ++page) {
        const std::uint8_t* bytes = image.getPage(reserve, page);
        if (isWritten(bytes) && PageSpare::getBlockId(bytes) < reserveStart && PageSpare::hasValidEdc(bytes))
            return PageSpare::getBlockId(bytes);
    }
    return std::nullopt;
}

// The stand-in for `home` whose page 0 the reader dropped, if there is one.
std::optional<Block> standInWithoutFirstPage(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                                             Block home)
{
    for (const Block reserve : fs.scan.badBlocks)
        if (homeOfStandInWithoutFirstPage(image, reserve) == home)
            return reserve;
    return std::nullopt;
}

// The damage to `block` of a file's chain, which holds `bytes` of its data.
void checkFileBlock(const XNandFlash& image, const XFlashLayout::FileSystemView& fs, Block block,
                    std::uint64_t bytes, const std::optional<std::string>& file, std::vector<Damage>& found)
{
    const std::optional<Block> holder = FileData::holder(fs, block);
    if (!holder) {
        // A bad block that no reserve block stands in for. The console's
        // bad-block mark leaves page 0's data 0xFF; read all 0x00, the page
        // was dropped, and the block's data may be there all the same.
        if (const std::optional<std::uint8_t> blank = blockBlankAs(image, block)) {
            found.push_back(at(Kind::blankBlock, block, 0, file, *blank));
        } else if (XFlashLayout::holdsOnly(image.getPage(block, 0), XNandFlash::rawPageBytes, 0x00)) {
            found.push_back(at(Kind::droppedPage, block, 0, file, 0x00));
        } else if (const std::optional<Block> standIn = standInWithoutFirstPage(image, fs, block)) {
            // Its page 0 dropped all 0x00 reads the stand-in as bad, and
            // the remap with it.
            found.push_back(at(Kind::droppedPage, *standIn, 0, file, 0x00));
        } else {
            found.push_back(at(Kind::lostBlock, block, 0, file));
        }
        return;
    }
    if (const std::optional<std::uint8_t> blank = blockBlankAs(image, *holder)) {
        found.push_back(at(Kind::blankBlock, *holder, 0, file, *blank));
        return;
    }
    // Each page of the file's data names the block it was written to; a
    // reserve block stands in for the home block its pages name. The first
    // page that names another tells where the block was read wrong.
    std::optional<Damage> moved;
    const std::uint32_t pages = pagesHolding(image, bytes);
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::uint8_t* raw = image.getPage(*holder, page);
        if (const std::optional<std::uint8_t> blank = blankAs(raw)) {
            found.push_back(at(Kind::droppedPage, *holder, page, file, *blank));
        } else if (!moved && PageSpare::getBlockId(raw) != block) {
            moved = at(Kind::otherAddress, *holder, page, file);
            moved->value = PageSpare::getBlockId(raw);
        }
    }
    if (moved)
        found.push_back(*moved);
}

// --- The root -----------------------------------------------------------------

void checkRoot(const XNandFlash& image, Block root, std::uint32_t sequence, std::vector<Damage>& found)
{
    // Every page of a root is written at once, with the root's number, type
    // and sequence. The first page of another type or sequence, and the
    // first that names another block, tell where the root was read wrong.
    std::optional<Damage> otherCopy;
    std::optional<Damage> moved;
    for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page) {
        const std::uint8_t* bytes = image.getPage(root, page);
        if (const std::optional<std::uint8_t> blank = blankAs(bytes)) {
            found.push_back(at(Kind::droppedPage, root, page, std::nullopt, *blank));
            found.back().inRoot = true;
            continue;
        }
        if (!otherCopy && (PageSpare::getBlockType(bytes) != PageSpare::rootBlockType ||
                           PageSpare::getSequence(bytes) != sequence)) {
            otherCopy = at(Kind::otherRootPage, root, page, std::nullopt);
            otherCopy->value = PageSpare::getSequence(bytes);
        }
        if (!moved && PageSpare::getBlockId(bytes) != root) {
            moved = at(Kind::otherAddress, root, page, std::nullopt);
            moved->value = PageSpare::getBlockId(bytes);
        }
    }
    // Where one page shows both, the other copy of the root tells it.
    for (std::optional<Damage>* wrong : {&otherCopy, &moved})
        if (*wrong) {
            (*wrong)->inRoot = true;
            found.push_back(**wrong);
        }
}

// True when a page of `block` after page 0 is written: a good block whose
// page 0 reads blank then lost it.
bool writtenAfterFirstPage(const XNandFlash& image, Block block)
{
    // Most blocks that begin blank are erased throughout: one comparison.
    if (XFlashLayout::holdsOnly(image.getPage(block, 0), image.getBlockSize(), 0xFF))
        return false;
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); ++page)
        if (isWritten(image.getPage(block, page)))
            return true;
    return false;
}

// The sequence of the first page of `block` after page 0 that shows it as
// a root newer than one of `sequence`: the root's type, a higher sequence,
// and an EDC check that passes, for a bad block's pages may hold anything
// and a root page always passes.
std::optional<std::uint32_t> newerRootSequence(const XNandFlash& image, Block block, std::uint32_t sequence)
{
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); ++page) {
        const std::uint8_t* bytes = image.getPage(block, page);
        if (PageSpare::getBlockType(bytes) == PageSpare::rootBlockType && PageSpare::getSequence(bytes) > sequence &&
            isWritten(bytes) && PageSpare::hasValidEdc(bytes))
            return PageSpare::getSequence(bytes);
    }
    return std::nullopt;
}

// --- What the check tells its user ---------------------------------------------

std::string readsAs(std::uint8_t blank)
{
    return blank == 0xFF ? "erased" : "all 0x00";
}

// "page 7 of block 148, in file "kernel"," and the like: the place and what holds it.
std::string placeOf(const Damage& damage, bool page, bool namingTheFile)
{
    const std::string where = page ? Text::page(damage.place.block, damage.place.page) : Text::block(damage.place.block);
    if (damage.file)
        return namingTheFile ? where + ", in file \"" + Text::printable(*damage.file) + "\"," : where;
    if (damage.inRoot)
        return where + ", the file-system root,";
    return where;
}

} // namespace

std::vector<Damage> ReadCheck::ofFile(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                                      const XFlashLayout::DirectoryEntry& entry, const std::vector<Block>& chain)
{
    std::vector<Damage> found;
    const std::uint64_t blockBytes = FileData::blockDataBytes(image);
    std::uint64_t offset = 0;
    for (const Block block : chain) {
        if (offset >= entry.size)
            return found;
        checkFileBlock(image, fs, block, entry.size - offset, entry.name, found);
        offset += blockBytes;
    }
    if (offset < entry.size) {
        Damage damage = at(Kind::shortChain, chain.empty() ? entry.startBlock : chain.back(), 0, entry.name);
        damage.value = offset;
        damage.size = entry.size;
        damage.noChain = chain.empty();
        found.push_back(damage);
    }
    return found;
}

std::vector<Damage> ReadCheck::droppedRoots(const XNandFlash& image, std::optional<Block> mountedRoot,
                                            std::uint32_t sequence)
{
    std::vector<Damage> found;
    for (Block block = 0; block < image.getBlockCount(); ++block) {
        if (block == mountedRoot)
            continue;
        if (const std::optional<std::uint32_t> newer = newerRootSequence(image, block, sequence)) {
            const std::optional<std::uint8_t> blank = blankAs(image.getPage(block, 0));
            Damage damage = at(Kind::droppedRootPage, block, 0, std::nullopt, blank.value_or(0xFF));
            damage.misread = !blank;
            damage.value = *newer;
            found.push_back(damage);
        }
    }
    return found;
}

std::vector<Damage> ReadCheck::run(const XNandFlash& image, const XFlashLayout::FileSystemView& fs)
{
    std::vector<Damage> found;
    for (const XFlashLayout::FileRecord& file : fs.files) {
        std::vector<Damage> ofThisFile = ofFile(image, fs, file.entry, file.chain);
        found.insert(found.end(), ofThisFile.begin(), ofThisFile.end());
    }
    const Block root = *fs.scan.rootBlock;
    checkRoot(image, root, fs.scan.rootSequence, found);
    const std::vector<Damage> newerRoots = droppedRoots(image, root, fs.scan.rootSequence);
    found.insert(found.end(), newerRoots.begin(), newerRoots.end());
    const Block reserveStart = image.getBlockCount() - image.getReserveBlockCount();
    for (Block block = 0; block < image.getBlockCount(); ++block) {
        const std::uint8_t* first = image.getPage(block, 0);
        const std::optional<std::uint8_t> blank = blankAs(first);
        // Below the reserve area every block holds its own data, so a good
        // block's written page 0 names it: one that names another was read
        // at another address, the newest root or a file's block among them.
        if (!blank && block < reserveStart && fs.scan.badBlocks.count(block) == 0 &&
            PageSpare::getBlockId(first) != block) {
            Damage damage = at(Kind::otherAddress, block, 0, std::nullopt);
            damage.value = PageSpare::getBlockId(first);
            found.push_back(damage);
        }
        if (block == root || !blank)
            continue;
        const bool bad = fs.scan.badBlocks.count(block) != 0;
        if (!bad && writtenAfterFirstPage(image, block)) {
            found.push_back(at(Kind::droppedPage, block, 0, std::nullopt, *blank));
        } else if (bad && homeOfStandInWithoutFirstPage(image, block)) {
            // Another reserve block, an older copy, may stand in for the
            // home block in its place.
            found.push_back(at(Kind::droppedPage, block, 0, std::nullopt, 0x00));
        } else if (bad && *blank == 0x00 && fs.scan.remaps.count(block) != 0) {
            // The console's bad-block mark leaves page 0's data 0xFF: a
            // block that a reserve block names, whose page 0 reads all
            // 0x00, was good, and its own data may be newer than the copy.
            Damage damage = at(Kind::droppedPage, block, 0, std::nullopt);
            damage.blank = 0x00;
            damage.namedByReserve = true;
            found.push_back(damage);
        }
    }

    // Each place once, told by the first rule and the first file that
    // found it; a short chain is a file's, whatever else its block holds.
    std::vector<Damage> places;
    std::set<std::pair<Block, std::uint32_t>> seen;
    for (const Damage& damage : found)
        if (damage.kind == Kind::shortChain || seen.insert({damage.place.block, damage.place.page}).second)
            places.push_back(damage);
    std::stable_sort(places.begin(), places.end(), [](const Damage& a, const Damage& b) {
        return std::pair(a.place.block, a.place.page) < std::pair(b.place.block, b.place.page);
    });
    return places;
}

std::vector<Damage> ReadCheck::ofDump(const XNandFlash& image)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true, XFlashLayout::noEdcCheck);
    if (!fs.failure)
        return run(image, fs);
    if (fs.failure->kind == XFlashLayout::MountFailure::Kind::noRoot)
        return droppedRoots(image, fs.scan.rootBlock, fs.scan.rootSequence);
    return {};
}

std::string ReadCheck::describe(const Damage& damage, bool namingTheFile)
{
    switch (damage.kind) {
    case Kind::droppedPage:
        return placeOf(damage, true, namingTheFile) + " reads " + readsAs(damage.blank) +
               (damage.file || damage.inRoot ? std::string()
                : damage.namedByReserve      ? ", which the console's bad-block mark never does, and a reserve "
                                               "block names the block"
                                             : " though a later page of its block is written") +
               ": the reader dropped it";
    case Kind::blankBlock:
        return placeOf(damage, false, namingTheFile) + " reads " + readsAs(damage.blank) + " throughout: the reader dropped it";
    case Kind::lostBlock:
        return placeOf(damage, false, namingTheFile) + " is bad and no reserve block stands in for it: its data is lost";
    case Kind::otherAddress:
        return placeOf(damage, true, namingTheFile) + " names " + Text::block(damage.value) +
               ": the reader read another block at its address";
    case Kind::shortChain:
        return "the chain of file \"" + Text::printable(*damage.file) + "\" " +
               (damage.noChain ? "holds no block: its start block, " + std::to_string(damage.place.block) +
                                     ", names none"
                               : "ends at " + Text::block(damage.place.block)) +
               ", holding " + Text::counted(damage.value, "byte", "bytes") + " of its " +
               Text::grouped(damage.size);
    case Kind::droppedRootPage:
        return placeOf(damage, true, namingTheFile) +
               (damage.misread ? " holds no root" : " reads " + readsAs(damage.blank)) +
               ", but its later pages hold a newer file-system root (sequence " + std::to_string(damage.value) +
               "): the reader " + (damage.misread ? "misread" : "dropped") + " it";
    case Kind::otherRootPage:
        return placeOf(damage, true, namingTheFile) + " does not carry the root's type and sequence but sequence " +
               std::to_string(damage.value) + ": the reader read it from another copy of the root";
    }
    return std::string();
}

std::string ReadCheck::describe(const std::vector<Damage>& damage, std::size_t named, bool namingTheFile)
{
    return Text::someOf(damage, named, [&](const Damage& place) { return describe(place, namingTheFile); }, "; ");
}

} // namespace Velarin
