#include "XFlashFileSystem.h"

#include "ByteOrder.h"
#include "PageSpare.h"
#include "Text.h"
#include "Wording.h"

#include <algorithm>
#include <cstring>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\XFlashFileSystem";

using PageBuffer = std::array<std::uint8_t, XNandFlash::rawPageBytes>;
using XFlashLayout::Block;
using XFlashLayout::isFreeEntry, XFlashLayout::isReservedEntry;
using XFlashLayout::onFlash;

// --- Texts ------------------------------------------------------------------

// "Velarin cannot move …: use another Halvorn chip on which block 60 is good."
std::string anotherDeviceHint(Block block, const char* why)
{
    return std::string(why) + ": use another " + Wording::deviceChip + " on which " + Text::block(block) + " is good.";
}

// What a block-table value means, for reasons: "next block 0x02B5".
std::string tableValueText(std::uint16_t entry)
{
    // The three cases do not overlap: the end-of-chain value 0x1FFF lies above the block count, so
    // it cannot be taken for a link. A value that is neither, such as 0x1000, is shown as a plain
    // number.
    if (entry == XFlashLayout::endOfChain)
        return "last block of a file, " + Text::hex(entry, 4);
    if (entry < XNandFlash::blocks)
        return "next block " + Text::hex(entry, 4);
    return "block-table value " + Text::hex(entry, 4);
}

std::string outOfRangeReason(Block block, std::size_t blocks)
{
    return Text::block(block) + " is out of range (the file system has " + std::to_string(blocks) + " blocks)";
}

std::string reservedValueReason(Block block, std::uint16_t entry)
{
    return Text::block(block) + " has the reserved block-table value " + Text::hex(entry, 4);
}

const char* const reservedValueWhy = "Velarin does not move a block with this value";

std::string rootOnBadBlockReason(Block block)
{
    return Text::block(block) + " holds the file-system root and is bad on the " + Wording::deviceChip;
}

std::string rootOnBadBlockHint(Block block)
{
    return "This " + std::string(Wording::deviceChip) + " cannot take this image: the console keeps its file-system "
           "root in a block that is bad on the chip. Use another " + Wording::deviceChip + " on which " +
           Text::block(block) + " is good.";
}

std::string lostBlockReason(Block block, std::uint16_t entry)
{
    return Text::block(block) + " is allocated (" + tableValueText(entry) + ") but no file uses it";
}

const char* const lostBlockWhy = "Velarin cannot move a block that belongs to no file";

std::string outOfBlocksReason(Block block, const std::string& file)
{
    // The name consists of raw bytes from a directory record, hence the pass through
    // Text::printable before it goes into a message.
    return "no free good block is left to take the data of " + Text::block(block) + " (file \"" +
           Text::printable(file) + "\")";
}

const std::string outOfBlocksHint = "Use another " + std::string(Wording::deviceChip) + ", one with fewer bad blocks: "
                                    "this console's flash has too few free blocks for this chip's.";

std::string notMarkedBadReason(Block block)
{
    return Text::block(block) + " is not marked bad, so there is nothing to restore";
}

} // namespace

XFlashFileSystem::ChangeListener::~ChangeListener() = default;

void XFlashFileSystem::ChangeListener::rootWritten(unsigned long, std::uint32_t) {}

XFlashFileSystem::XFlashFileSystem(XNandFlashUPtr& callerFlash, bool parse)
    : flash(callerFlash), rootBlock(0), rootSequence(0), blockTable{}, listener(nullptr)
{
    XFlashLayout::FileSystemView view = XFlashLayout::readFileSystemOrThrow(*flash, parse, sourceFile, __LINE__);
    badBlocks = std::move(view.scan.badBlocks);
    // Empty only without parsing: a full mount that found no root failed above.
    rootBlock = view.scan.rootBlock.value_or(0);
    rootSequence = view.scan.rootSequence;
    remappedBlocks = std::move(view.scan.remaps);
    blockTable = view.table;
    directory = XFlashLayout::directoryOf(view.files);
}

XFlashFileSystem::~XFlashFileSystem() = default;

std::set<unsigned long> XFlashFileSystem::getBadBlocks() const { return badBlocks; }

std::map<unsigned long, unsigned long> XFlashFileSystem::getRemappedBlocks() const { return remappedBlocks; }

unsigned long XFlashFileSystem::getRootBlock() const { return rootBlock; }

std::list<XFlashFileSystem::DirectoryEntry> XFlashFileSystem::getDirectoryEntries() const
{
    return directory;
}

bool XFlashFileSystem::isBlockBad(unsigned long block) const { return badBlocks.count(block) != 0; }

std::uint32_t XFlashFileSystem::getRootSequence() const { return rootSequence; }

XFlashFileSystem::Block XFlashFileSystem::checkedBlock(Block block) const
{
    if (block >= blockTable.size())
        throw InvalidArgumentException(sourceFile, __LINE__, outOfRangeReason(block, blockTable.size()));
    return block;
}

// The pointer is borrowed: this class does not delete the listener, which must outlive its use
// here or be replaced. Passing null turns the reports off.
void XFlashFileSystem::setChangeListener(ChangeListener* newListener) { listener = newListener; }

bool XFlashFileSystem::hasRoot() const
{
    // A full mount always ends with a root other than block 0; a mount
    // without parsing leaves it at 0.
    return rootBlock != 0;
}

// --- Chains -----------------------------------------------------------------

std::vector<unsigned long> XFlashFileSystem::getChain(const DirectoryEntry& entry) const
{
    // The entry is the caller's copy. If markBlockBad has since moved the file's first block, an
    // older copy still names the old one, whose table entry is now free, and the chain comes out
    // as that single block; fetch the entries again after a move.
    return XFlashLayout::chain(blockTable, entry.startBlock);
}

// Returns an iterator into the live directory, not a copy, so that markBlockBad can change the
// owner's start block through it. Files are tried in directory order, and the first chain that
// reaches the block wins.
std::optional<XFlashFileSystem::Ownership> XFlashFileSystem::findOwner(Block block)
{
    for (auto entry = directory.begin(); entry != directory.end(); ++entry) {
        std::optional<Ownership> found;
        XFlashLayout::walkChain(blockTable, entry->startBlock, [&](Block current, std::optional<Block> predecessor) {
            if (current == block)
                found = Ownership{entry, predecessor};
            // Returning true ends the walk at the first visit, so the predecessor is the link by
            // which the chain first reaches the block.
            return found.has_value();
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

// --- Bad blocks -------------------------------------------------------------

bool XFlashFileSystem::qualifiesAsReplacement(Block block) const
{
    return XFlashLayout::qualifiesAsReplacement(*flash, blockTable, badBlocks, block);
}

// Answers with the same block that heads getReplacementBlocks, or 0 where that list is empty; the
// two must keep the same order and the same treatment of block 0.
XFlashFileSystem::Block XFlashFileSystem::findFreeBlock() const
{
    // Block 0 also stands for "none", so a qualifying block 0 ends the search empty-handed.
    for (Block block = 0; block < blockTable.size(); ++block)
        if (qualifiesAsReplacement(block))
            return block;
    return 0;
}

unsigned long XFlashFileSystem::countReplacementBlocks() const
{
    return static_cast<unsigned long>(getReplacementBlocks().size());
}

std::vector<unsigned long> XFlashFileSystem::getReplacementBlocks() const
{
    return XFlashLayout::replacementBlocks(*flash, blockTable, badBlocks);
}

bool XFlashFileSystem::isAllocated(unsigned long block) const
{
    const std::uint16_t entry = blockTable[checkedBlock(block)];
    // This judges the table value alone and does not ask whether a chain reaches the block. A zero
    // entry counts as allocated, so after a mount without parsing the answer is true for each
    // block in range.
    return !isFreeEntry(entry) && !isReservedEntry(entry);
}

void XFlashFileSystem::freeBlock(Block block)
{
    // Changes the table in memory; the block's pages are left alone.
    blockTable[block] = XFlashLayout::freeEntry;
}

void XFlashFileSystem::moveBlock(Block source, Block destination)
{
    // Every page, used or not, goes over under the destination's block id
    // with a fresh EDC; the source stays as it is.
    XNandFlash& image = *flash;
    image.copyBlock(source, destination);
    for (std::uint32_t p = 0; p < image.getPagesPerBlock(); ++p) {
        std::uint8_t* page = image.getPage(destination, p);
        PageSpare::setBlockId(page, onFlash(destination));
        // The EDC is computed last, from the page as it will stay. Computed before the block id
        // was set, it would describe a page that still named the source block.
        PageSpare::setEdc(page, PageSpare::computeEdc(page));
    }
}

void XFlashFileSystem::writeBadBlockMark(Block block)
{
    // The block is erased, then pages 0 and 1 get the mark, in that order.
    flash->eraseBlock(block);
    // The erase has already left the remaining pages as the mark wants them, so the marked ones
    // are all that is written.
    for (std::uint32_t page = 0; page < XFlashLayout::markedPages; ++page)
        flash->writePage(block, page, XFlashLayout::badBlockMarkPage(page));
}

// Moves the data of an allocated block elsewhere, then marks the block. Suppose a file runs 5, 9,
// end and block 9 goes bad while 20 is the lowest replacement: entry 5 becomes 20, entry 20 takes
// over 0x1FFF, entry 9 becomes free, and the pages of 9 are copied to 20 before 9 is erased. A
// free block skips all this and is just marked.
void XFlashFileSystem::markBlockBad(unsigned long number)
{
    const Block block = checkedBlock(number);
    // Returning here keeps a repeated call from erasing the block again or reporting it twice.
    if (isBlockBad(block))
        return;
    const std::uint16_t entry = blockTable[block];
    if (isReservedEntry(entry))
        throw Exception(sourceFile, __LINE__, reservedValueReason(block, entry),
                        anotherDeviceHint(block, reservedValueWhy));
    // Marking the root bad would erase it, and release would then write the
    // root back into a block that is bad on the chip.
    if (hasRoot() && block == rootBlock)
        throw Exception(sourceFile, __LINE__, rootOnBadBlockReason(block), rootOnBadBlockHint(block));
    // The checks inside this branch throw before the first assignment to the table, so a refused
    // call leaves memory and image unchanged. After a mount without parsing, the zero table and
    // empty directory lead a good block here and to the LostBlockError.
    if (!isFreeEntry(entry)) {
        const std::optional<Ownership> ownership = findOwner(block);
        if (!ownership)
            throw LostBlockError(sourceFile, __LINE__, onFlash(block), lostBlockReason(block, entry),
                                 anotherDeviceHint(block, lostBlockWhy));
        // The block being marked cannot be chosen itself, because its own table entry is not free
        // yet.
        const Block replacement = findFreeBlock();
        if (replacement == 0)
            throw OutOfBlocksError(sourceFile, __LINE__, outOfBlocksReason(block, ownership->owner->name),
                                   outOfBlocksHint);

        if (ownership->predecessor)
            blockTable[*ownership->predecessor] = onFlash(replacement);
        else
            ownership->owner->startBlock = onFlash(replacement);
        // The replacement inherits the old link, which joins it to the rest of the chain, or ends
        // the file there if the block was its last.
        blockTable[replacement] = entry;
        freeBlock(block);
        // Must run before writeBadBlockMark, which erases the source.
        moveBlock(block, replacement);
        if (listener != nullptr)
            listener->blockRelocated(*ownership->owner, block, replacement);
    }
    writeBadBlockMark(block);
    // From here on the set keeps this block out of the replacement search, although its table
    // entry reads free.
    badBlocks.insert(block);
    if (listener != nullptr)
        listener->blockMarkedBad(block);
}

// The block table is not touched: a remapped block keeps its number in its file's chain, and just
// the place of its data changes.
void XFlashFileSystem::restoreBlock(unsigned long home)
{
    // Only a block below the block count can be marked bad.
    if (!isBlockBad(home))
        throw InvalidArgumentException(sourceFile, __LINE__, notMarkedBadReason(home));
    std::optional<Block> reserve;
    const auto remap = remappedBlocks.find(home);
    if (remap != remappedBlocks.end()) {
        // The number is saved because erasing the map entry invalidates the iterator, and the
        // listener needs it afterwards.
        reserve = remap->second;
        // Copying comes before the erase, since the reserve block holds the data to bring home.
        // The copy also replaces the mark pages in the home block.
        flash->copyBlock(remap->second, home);
        flash->eraseBlock(remap->second);
        remappedBlocks.erase(remap);
    } else {
        flash->eraseBlock(home);
    }
    badBlocks.erase(home);
    if (listener != nullptr)
        listener->blockRestored(home, reserve);
}

// --- Root write-back and release --------------------------------------------

void XFlashFileSystem::writeRootPage(std::uint32_t page, std::uint8_t* buffer)
{
    PageSpare::setBlockId(buffer, onFlash(rootBlock));
    PageSpare::setBlockType(buffer, PageSpare::rootBlockType);
    PageSpare::setSequence(buffer, rootSequence);
    PageSpare::setBadBlockMarker(buffer, PageSpare::goodBlockMarker);
    PageSpare::setEdc(buffer, PageSpare::computeEdc(buffer));
    flash->writePage(rootBlock, page, buffer);
}

void XFlashFileSystem::writeBlockTable()
{
    Block block = 0;
    // Entry 300, for example, lands on page 2 in slot 44, at byte 88. Once the entries run out,
    // the remaining even pages are written with zero data.
    for (std::uint32_t page = 0; page < XNandFlash::pagesInBlock; page += 2) {
        PageBuffer buffer{};
        for (unsigned slot = 0; slot < XFlashLayout::tableEntriesPerPage && block < blockTable.size(); ++slot, ++block)
            ByteOrder::writeBig16(buffer.data() + XFlashLayout::tableEntryBytes * slot, blockTable[block]);
        writeRootPage(page, buffer.data());
    }
}

void XFlashFileSystem::writeDirectory()
{
    auto entry = directory.cbegin();
    for (std::uint32_t page = 1; page < XNandFlash::pagesInBlock; page += 2) {
        // The zeroed buffer pads short names with NULs and leaves a zero first byte after the last
        // record, which readDirectory takes as the end. Deleted records were dropped on reading,
        // so the live ones are written back close together.
        PageBuffer buffer{};
        for (unsigned r = 0; r < XFlashLayout::recordsPerPage && entry != directory.cend(); ++r, ++entry) {
            std::uint8_t* record = buffer.data() + XFlashLayout::recordBytes * r;
            // A name that filled its whole field when read goes back without a NUL.
            std::memcpy(record, entry->name.data(), std::min<std::size_t>(entry->name.size(), XFlashLayout::nameBytes));
            ByteOrder::writeBig16(record + XFlashLayout::startBlockOffset, entry->startBlock);
            ByteOrder::writeBig32(record + XFlashLayout::sizeOffset, entry->size);
            ByteOrder::writeBig32(record + XFlashLayout::timestampOffset, entry->timestamp);
        }
        writeRootPage(page, buffer.data());
    }
}

// The table takes the even pages and the directory the odd ones, so together they rewrite the
// whole block and neither overwrites the other.
void XFlashFileSystem::writeRoot()
{
    writeBlockTable();
    writeDirectory();
}

XNandFlashUPtr XFlashFileSystem::releaseFlash()
{
    // Throws NullPointerException when the image was released before.
    static_cast<void>(*flash);
    if (hasRoot()) {
        writeRoot();
        if (listener != nullptr)
            listener->rootWritten(rootBlock, rootSequence);
    }
    // Building the result from the member takes the image out of it, so this must follow the root
    // write, which still needs it.
    return XNandFlashUPtr(flash);
}

} // namespace Velarin
