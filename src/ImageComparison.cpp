/*
 * Compares a mounted image with the bad blocks of the chip and with the Xbox 360 dump, and appends
 * a finding for each difference. The comparison with the dump starts by assuming that each block
 * still holds what the dump has there, then lets the file chains overwrite that expectation where
 * data moved off a bad block, and only then compares the pages. Root, directory records, chains,
 * block contents and block-table entries are checked in that order, and a different root ends the
 * comparison at once. The checks of the root and of the dump need a root block in the decoded
 * view, so they must follow a successful mount.
 */
#include "ImageComparison.h"

#include "PageDigests.h"
#include "PageSpare.h"
#include "Text.h"
#include "Wording.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <optional>
#include <string>

namespace Velarin {

namespace {

using XFlashLayout::Block;

using Kind = Finding::Kind;
using Chain = std::vector<Block>;
using PageDigests::pageIndex;
using PageDigests::PageDigest;
using RawPage = std::array<std::uint8_t, XNandFlash::rawPageBytes>;

constexpr std::uint32_t pagesInBlock = XNandFlash::pagesInBlock;

// --- Texts ------------------------------------------------------------------

std::string fileText(const std::string& name)
{
    // The name comes from a directory record of an image or dump, so it goes through
    // Text::printable before it enters a message.
    return "file \"" + Text::printable(name) + "\"";
}

// "4 blocks", "1 block".
std::string blocksText(std::size_t count)
{
    return Text::counted(count, "block", "blocks");
}

std::string notMarkedBadText(Block block)
{
    return Text::block(block) + " is bad on the " + Wording::deviceChip + " but not marked bad in the image";
}

std::string goodButMarkedBadText(Block block)
{
    return Text::block(block) + " is marked bad in the image but is good on the " + Wording::deviceChip;
}

std::string incompleteMarkText(Block block, std::uint32_t page)
{
    return Text::block(block) + " is marked bad, but page " + std::to_string(page) +
           " differs from the bad-block mark (pages 0 and 1 erased with an all-zero spare, pages 2 to 31 erased)";
}

std::string rootInBadBlockText(Block rootBlock)
{
    return "the file-system root lies in " + Text::block(rootBlock) + ", which is bad on the " + Wording::deviceChip;
}

std::string fileInBadBlockText(const std::string& file, Block block)
{
    return fileText(file) + " still uses " + Text::block(block) + ", which is bad on the " + Wording::deviceChip;
}

std::string shadowedRootText(Block block, std::uint32_t sequence, Block rootBlock)
{
    return Text::block(block) + " holds a root page 0 with the sequence number of the root, " +
           std::to_string(sequence) + ", and lies below the root, " + Text::block(rootBlock) +
           ": a mount would read it as the root";
}

std::string otherRootText(Block block, std::uint32_t sequence, Block xboxBlock,
                          std::uint32_t xboxSequence)
{
    return "the root is " + Text::block(block) + " (sequence " + std::to_string(sequence) +
           ") but the Xbox 360 dump's is " + Text::block(xboxBlock) + " (sequence " + std::to_string(xboxSequence) + ")";
}

std::string fileCountText(std::size_t files, std::size_t xboxFiles)
{
    return "the directory holds " + std::to_string(files) + " files but the Xbox 360 dump's holds " +
           std::to_string(xboxFiles);
}

// "directory record 2 (file "config")"
std::string recordText(std::size_t index, const std::string& file)
{
    // The index counts from zero and the text from one: index 1 reads "directory record 2".
    return "directory record " + std::to_string(index + 1) + " (" + fileText(file) + ")";
}

std::string recordChangedText(std::size_t index, const std::string& file)
{
    return recordText(index, file) + " changed its name, size or timestamp";
}

std::string startMovedText(std::size_t index, const std::string& file, Block start, Block xboxStart)
{
    return recordText(index, file) + " starts at " + Text::block(start) + " instead of " + Text::block(xboxStart) +
           ", which needed no move";
}

std::string chainLengthText(const std::string& file, std::size_t blocks, std::size_t xboxBlocks)
{
    return fileText(file) + " has " + blocksText(blocks) + " in the image but " + std::to_string(xboxBlocks) +
           " in the Xbox 360 dump";
}

// "file "kernel": block 2 of its chain moved from block 11 to block 200, which …"
std::string chainBlockMovedText(const std::string& file, std::size_t position, Block from, Block to,
                                const std::string& which)
{
    return fileText(file) + ": block " + std::to_string(position + 1) + " of its chain moved from " + Text::block(from) +
           " to " + Text::block(to) + ", which " + which;
}

// This text and those of whyNoReplacement complete the sentence that chainBlockMovedText leaves
// open after "which", so they start with a verb and carry no full stop.
const char* const neededNoMoveText = "needed no move";

std::string sharedBlockText(Block block, const std::string& earlierFile, const std::string& file)
{
    return Text::block(block) + " is in the chains of " + fileText(earlierFile) + " and of " + fileText(file) +
           ", which need different data there";
}
const char* const neverHandedOutText = "generating never hands out";

std::string wasNotFreeText(std::uint16_t entry)
{
    return "was not free (block-table value " + Text::hex(entry, 4) + ")";
}

std::string wrongBlockTypeText(std::uint8_t type)
{
    return "was no free block of type 0 (block type " + Text::hex(type, 2) + ")";
}

// "file "kernel": page 3 of block 100 (block 2 of its chain) differs from
// the Xbox 360 dump's block 11 under block id 100"; `from` empty: an erased page.
std::string pageDiffersText(Block block, std::uint32_t page, const std::string* file, std::size_t position,
                            std::optional<Block> from, bool moved)
{
    // The text is put together from optional parts: the file and chain position appear only for a
    // block in a chain, and the block id only for moved data, whose pages must carry the id of
    // their new block.
    std::string text;
    if (file != nullptr)
        text = fileText(*file) + ": ";
    text += Text::page(block, page);
    if (file != nullptr)
        text += " (block " + std::to_string(position + 1) + " of its chain)";
    text += " differs from ";
    text += from ? "the Xbox 360 dump's " + Text::block(*from) : std::string("an erased page");
    if (moved)
        text += " under block id " + std::to_string(block);
    return text;
}

std::string tableEntryText(Block block, std::uint16_t entry, std::uint16_t xboxEntry, bool dataMovedAway)
{
    return "the block-table entry of " + Text::block(block) + " is " + Text::hex(entry, 4) + " (" +
           Text::hex(xboxEntry, 4) + " in the Xbox 360 dump), though no file uses it" +
           (dataMovedAway ? " and its data moved away" : "");
}

// --- Findings ---------------------------------------------------------------

Finding found(Kind kind, std::string text, std::optional<Block> block = std::nullopt,
              std::optional<unsigned long> page = std::nullopt, const std::string& file = std::string())
{
    return Finding{kind, std::move(text), block, page, file};
}

// Why a block could not have taken data moved off a bad block; empty when it could.
std::string whyNoReplacement(const XboxReference& reference, Block block)
{
    // Block 0 is refused before its table entry is read, so it gets this reason even when the
    // entry reads free.
    if (block == 0)
        return neverHandedOutText;
    // The entry is the dump's, not the image's: in the image the block already belongs to a chain
    // and would no longer read as free.
    const std::uint16_t entry = reference.getBlockTable()[block];
    if (!XFlashLayout::isFreeEntry(entry))
        return wasNotFreeText(entry);
    // A free entry is not enough, as the block must also be of type 0 in the dump. The entry is
    // tested first, so a block that fails both tests is reported as not free.
    if (reference.undoneType(block) != 0)
        return wrongBlockTypeText(reference.undoneType(block));
    return std::string();
}

} // namespace

// The bytes of a block of the dump (or an erased block), as they were or
// moved under the block's own id.
struct ImageComparison::Expectation {
    // Cleared for the root block and the image's bad blocks, whose pages compareBlocks then skips.
    bool compared = true;
    // The dump's block whose pages are expected here; empty means that erased pages are expected.
    std::optional<Block> from;
    // When set, the pages are compared by their moved digest and must carry this block's own id;
    // otherwise the raw digests must match.
    bool moved = false;
    // The file whose chain holds the block, and where.
    const std::string* file = nullptr;
    // Counts from zero and has a meaning only while file is set.
    std::size_t position = 0;
};

ImageComparison::ImageComparison(const XNandFlash& image, const XFlashLayout::FileSystemView& decoded,
                                 const std::set<Block>& deviceBadBlocks, Findings& findings)
    : image(image), decoded(decoded), deviceBadBlocks(deviceBadBlocks), findings(findings)
{
}

bool ImageComparison::isBadOnDevice(Block block) const
{
    // Asks about the chip, not about the marks in the image; the two differ when compareBadBlocks
    // has something to report.
    return deviceBadBlocks.count(block) != 0;
}

// --- The image and the chip -------------------------------------------------

void ImageComparison::compareBadBlocks()
{
    // The two loops take the difference of the sets in both directions. With blocks 11 and 40 bad
    // on the chip and 11 and 52 marked in the image, the first reports 40 and the second 52.
    for (const Block block : deviceBadBlocks)
        if (decoded.scan.badBlocks.count(block) == 0)
            findings.push_back(found(Kind::badBlocks, notMarkedBadText(block), block));
    for (const Block block : decoded.scan.badBlocks)
        if (!isBadOnDevice(block))
            findings.push_back(found(Kind::badBlocks, goodButMarkedBadText(block), block));
}

// A block marked bad carries nothing but the mark: the console and the
// Halvorn device go by page 0 alone, and stale data would be flashed.
void ImageComparison::checkBadBlockMarks()
{
    for (const Block block : deviceBadBlocks) {
        // compareBadBlocks has already reported a block that lacks its mark, and comparing its
        // pages here would only tell the same thing again.
        if (decoded.scan.badBlocks.count(block) == 0)
            continue;
        // The whole raw page is compared, spare included, and the first page that differs ends the
        // block, so a block yields one finding at most.
        for (std::uint32_t page = 0; page < pagesInBlock; ++page)
            if (std::memcmp(image.getPage(block, page), XFlashLayout::badBlockMarkPage(page),
                            XNandFlash::rawPageBytes) != 0) {
                findings.push_back(found(Kind::badBlocks, incompleteMarkText(block, page), block, page));
                break;
            }
    }
}

void ImageComparison::checkForBadBlocksInUse()
{
    // Dereferenced without a test, so the image must have mounted.
    const Block rootBlock = *decoded.scan.rootBlock;
    if (isBadOnDevice(rootBlock))
        findings.push_back(found(Kind::badBlockInUse, rootInBadBlockText(rootBlock), rootBlock));
    // Each use is reported by itself: a chain that runs through two bad blocks yields two
    // findings, both with the file's name.
    for (const XFlashLayout::FileRecord& file : decoded.files) {
        const std::string& name = file.entry.name;
        for (const Block block : file.chain)
            if (isBadOnDevice(block))
                findings.push_back(
                    found(Kind::badBlockInUse, fileInBadBlockText(name, block), block, std::nullopt, name));
    }
}

// --- The image and the dump -------------------------------------------------

void ImageComparison::compareWithReference(const XboxReference& reference, const std::vector<std::uint64_t>& digests)
{
    // compareRoot has then added its finding, and comparing tables and files read through a
    // different root would only bury it.
    if (!compareRoot(reference))
        return;
    // Starts from an image in which nothing moved: each block is expected to hold the data
    // undoneFrom names for it in the dump, or to be erased when it names none.
    Expectations expected;
    for (Block block = 0; block < expected.size(); ++block)
        expected[block].from = reference.undoneFrom(block);
    // The root is rewritten, and its tables are compared entry by entry; a
    // bad block holds only the mark, checked on its own.
    expected[*decoded.scan.rootBlock].compared = false;
    for (const Block block : decoded.scan.badBlocks)
        expected[block].compared = false;
    // Must run before compareBlocks, because it replaces the expectation of each chain block that
    // has a counterpart in the dump. Without it, data moved to a replacement block would be
    // measured against what the dump held there.
    compareFiles(reference, expected);
    compareBlocks(reference, digests, expected);
    compareTableEntries(reference);
}

// Read through another root, every table and file would differ: that one
// finding says it all.
bool ImageComparison::compareRoot(const XboxReference& reference)
{
    const Block rootBlock = *decoded.scan.rootBlock;
    const std::uint32_t rootSequence = decoded.scan.rootSequence;
    // The same sequence number in a different block is told apart from other root changes. With
    // the dump's root in block 500 at sequence 7, an image root in block 300 at sequence 7 is
    // reported here, and one at sequence 8 below.
    if (rootBlock != reference.getRootBlock() && rootSequence == reference.getRootSequence()) {
        findings.push_back(found(Kind::shadowedRoot,
                                 shadowedRootText(rootBlock, reference.getRootSequence(), reference.getRootBlock()),
                                 rootBlock, 0));
        return false;
    }
    if (rootBlock != reference.getRootBlock() || rootSequence != reference.getRootSequence()) {
        findings.push_back(found(
            Kind::root, otherRootText(rootBlock, rootSequence, reference.getRootBlock(), reference.getRootSequence()),
            rootBlock));
        return false;
    }
    return true;
}

void ImageComparison::compareFiles(const XboxReference& reference, Expectations& expected)
{
    const std::vector<XboxReference::File>& files = reference.getFiles();
    // A differing count does not stop the comparison: the records that both directories have are
    // still compared by position.
    if (decoded.files.size() != files.size())
        findings.push_back(found(Kind::directory, fileCountText(decoded.files.size(), files.size())));
    for (std::size_t i = 0; i < files.size() && i < decoded.files.size(); ++i) {
        compareRecord(i, decoded.files[i].entry, files[i].entry);
        compareChain(decoded.files[i].chain, files[i], reference, expected);
    }
}

void ImageComparison::compareRecord(std::size_t index, const XFlashLayout::DirectoryEntry& entry,
                                    const XFlashLayout::DirectoryEntry& original)
{
    // Findings name the file as the dump does, so they still point to the right file when the
    // image's record has a changed name.
    const std::string& file = original.name;
    if (entry.name != original.name || entry.size != original.size || entry.timestamp != original.timestamp)
        findings.push_back(found(Kind::directory, recordChangedText(index, file), std::nullopt, std::nullopt, file));
    // Only a start block that is bad on the chip may move.
    if (entry.startBlock != original.startBlock && !isBadOnDevice(original.startBlock))
        findings.push_back(found(Kind::directory, startMovedText(index, file, entry.startBlock, original.startBlock),
                                 entry.startBlock, std::nullopt, file));
}

void ImageComparison::compareChain(const Chain& chain, const XboxReference::File& original,
                                   const XboxReference& reference, Expectations& expected)
{
    const std::string& file = original.entry.name;
    // Chains of different length are still compared as far as both reach: with 3 blocks against 5,
    // the first three positions. An extra block in the image keeps the expectation set before
    // compareFiles, so its pages are compared as those of a block outside the files.
    if (chain.size() != original.chain.size())
        findings.push_back(found(Kind::fileData, chainLengthText(file, chain.size(), original.chain.size()),
                                 std::nullopt, std::nullopt, file));
    for (std::size_t n = 0; n < chain.size() && n < original.chain.size(); ++n) {
        const bool hasMoved = chain[n] != original.chain[n];
        // The expected data follows the dump's chain, not the block's number. If position 1 went
        // from block 11 to block 200, block 200 is expected to hold what undoneFrom gives for 11,
        // with moved set.
        const std::optional<Block> from = reference.undoneFrom(original.chain[n]);
        Expectation& block = expected[chain[n]];
        // One block cannot hold the data of two files that need it to
        // differ: a block handed out while a chain still ended on it.
        if (block.file != nullptr && (block.from != from || block.moved != hasMoved))
            findings.push_back(
                found(Kind::fileData, sharedBlockText(chain[n], *block.file, file), chain[n], std::nullopt, file));
        // The pointer refers to a name held by the reference, which outlives the expectations. If
        // two files share the block, the later one overwrites the entry, and compareBlocks goes by
        // that.
        block.file = &file;
        block.position = n;
        block.from = from;
        block.moved = hasMoved;
        if (!hasMoved)
            continue;
        const auto moved = [&](const std::string& which) {
            return found(Kind::fileData, chainBlockMovedText(file, n, original.chain[n], chain[n], which), chain[n],
                         std::nullopt, file);
        };
        // Position 0 is left out because compareRecord already reports a start block that moved
        // without need.
        if (n > 0 && !isBadOnDevice(original.chain[n]))
            findings.push_back(moved(neededNoMoveText));
        // Independent of the test above: a block that moved without need to an unsuitable place
        // yields both findings.
        if (const std::string why = whyNoReplacement(reference, chain[n]); !why.empty())
            findings.push_back(moved(why));
    }
}

// The first page of a block that differs is told, and stands for the block.
void ImageComparison::compareBlocks(const XboxReference& reference, const std::vector<std::uint64_t>& digests,
                                    const Expectations& expected)
{
    const std::vector<PageDigest>& pages = reference.getPageDigests();
    for (XFlashLayout::Block block = 0; block < expected.size(); ++block) {
        const Expectation& expectation = expected[block];
        if (!expectation.compared)
            continue;
        for (std::uint32_t page = 0; page < pagesInBlock; ++page) {
            const std::uint8_t* actual = image.getPage(block, page);
            const PageDigest& wanted =
                expectation.from ? pages[pageIndex(*expectation.from, page)] : PageDigests::erasedDigest();
            // Moved data cannot be compared by raw digest, since its pages carry a new block id.
            // The moved digest compares the contents and the id is tested against the block's own
            // number: pages moved from 11 to 200 must carry 200. Unmoved pages reuse the digests
            // already computed for the image.
            const bool same = expectation.moved ? PageDigests::movedDigest(actual) == wanted.moved &&
                                                      PageSpare::getBlockId(actual) == block
                                                : digests[pageIndex(block, page)] == wanted.raw;
            if (same)
                continue;
            // The same difference counts as fileData when a chain claimed the block, and as
            // unchangedBlock when no file accounts for it.
            findings.push_back(found(expectation.file != nullptr ? Kind::fileData : Kind::unchangedBlock,
                                     pageDiffersText(block, page, expectation.file, expectation.position,
                                                     expectation.from, expectation.moved),
                                     block, page, expectation.file != nullptr ? *expectation.file : std::string()));
            break;
        }
    }
}

// Outside the files' chains a block keeps its entry, but for a block bad on
// the chip: its data moved away, so it reads free, or it was free and may
// read free after serving as a replacement in between.
void ImageComparison::compareTableEntries(const XboxReference& reference)
{
    // Built from the image's own chains, so a replacement block counts as used, and the bad block
    // its data left does not.
    std::bitset<XNandFlash::blocks> used; // by a file of the image
    for (const XFlashLayout::FileRecord& file : decoded.files)
        for (const Block block : file.chain)
            used.set(block);
    const XFlashLayout::BlockTable& table = reference.getBlockTable();
    for (Block block = 0; block < table.size(); ++block) {
        // Both tables are indexed by block number, the image's as mounted and the dump's as the
        // reference holds it.
        const std::uint16_t entryNow = decoded.table[block];
        const std::uint16_t entryBefore = table[block];
        if (used.test(block))
            continue;
        const bool badOnDevice = isBadOnDevice(block);
        const bool wasFree = XFlashLayout::isFreeEntry(entryBefore);
        // True for a block that is bad on the chip and whose old entry was neither free nor
        // reserved, so its data had to go elsewhere.
        const bool heldData = badOnDevice && !wasFree && !XFlashLayout::isReservedEntry(entryBefore);
        // An entry that held data on a bad block must now be freeEntry; the old value is reported.
        // An entry that was free on a bad block may keep its value or become freeEntry. Good
        // blocks and reserved entries must be unchanged, so a good block outside the chains that
        // went from in use to free is reported.
        if (heldData ? entryNow == XFlashLayout::freeEntry
                     : entryNow == entryBefore || (badOnDevice && wasFree && entryNow == XFlashLayout::freeEntry))
            continue;
        findings.push_back(found(Kind::tableEntry, tableEntryText(block, entryNow, entryBefore, heldData), block));
    }
}

} // namespace Velarin
