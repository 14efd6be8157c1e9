#include "ImageCheck.h"

#include "Memory.h"
#include "PageSpare.h"
#include "Text.h"
#include "XFlashFileSystem.h"

#include <bitset>
#include <cstring>
#include <list>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\ImageCheck";

using Finding = ImageCheck::Finding;
using Kind = ImageCheck::Finding::Kind;
using Findings = std::vector<Finding>;
using Chain = std::vector<unsigned long>;
using PageDigest = ImageCheck::PageDigest;
using RawPage = std::array<std::uint8_t, XNandFlash::rawPageBytes>;

constexpr std::uint32_t pagesInBlock = XNandFlash::pagesInBlock;
constexpr std::uint32_t pageDataSize = PageSpare::pageDataSize;

// --- Texts ------------------------------------------------------------------

std::string fileText(const std::string& name)
{
    return "file \"" + Text::printable(name) + "\"";
}

std::string blockText(unsigned long block)
{
    return "block " + std::to_string(block);
}

// "4 blocks", "1 block".
std::string blocksText(std::size_t count)
{
    return Text::counted(count, "block", "blocks");
}

std::string doesNotMountText(const std::string& reason)
{
    return "the image does not mount: " + reason;
}

std::string notMarkedBadText(unsigned long block)
{
    return blockText(block) + " is bad on the Halvorn chip but not marked bad in the image";
}

std::string goodButMarkedBadText(unsigned long block)
{
    return blockText(block) + " is marked bad in the image but is good on the Halvorn chip";
}

std::string incompleteMarkText(unsigned long block, std::uint32_t page)
{
    return blockText(block) + " is marked bad, but page " + std::to_string(page) +
           " differs from the bad-block mark (pages 0 and 1 erased with an all-zero spare, pages 2 to 31 erased)";
}

std::string rootInBadBlockText(unsigned long rootBlock)
{
    return "the file-system root lies in " + blockText(rootBlock) + ", which is bad on the Halvorn chip";
}

std::string fileInBadBlockText(const std::string& file, unsigned long block)
{
    return fileText(file) + " still uses " + blockText(block) + ", which is bad on the Halvorn chip";
}

std::string shadowedRootText(unsigned long block, std::uint32_t sequence, unsigned long rootBlock)
{
    return blockText(block) + " holds a root page 0 with the sequence number of the root, " +
           std::to_string(sequence) + ", and lies below the root, " + blockText(rootBlock) +
           ": a mount would read it as the root";
}

std::string otherRootText(unsigned long block, std::uint32_t sequence, unsigned long xboxBlock,
                          std::uint32_t xboxSequence)
{
    return "the root is " + blockText(block) + " (sequence " + std::to_string(sequence) +
           ") but the Xbox 360 dump's is " + blockText(xboxBlock) + " (sequence " + std::to_string(xboxSequence) + ")";
}

std::string fileCountText(std::size_t files, std::size_t xboxFiles)
{
    return "the directory holds " + std::to_string(files) + " files but the Xbox 360 dump's holds " +
           std::to_string(xboxFiles);
}

// "directory record 2 (file "config")"
std::string recordText(std::size_t index, const std::string& file)
{
    return "directory record " + std::to_string(index + 1) + " (" + fileText(file) + ")";
}

std::string recordChangedText(std::size_t index, const std::string& file)
{
    return recordText(index, file) + " changed its name, size or timestamp";
}

std::string startMovedText(std::size_t index, const std::string& file, unsigned long start, unsigned long xboxStart)
{
    return recordText(index, file) + " starts at " + blockText(start) + " instead of " + blockText(xboxStart) +
           ", which needed no move";
}

std::string chainLengthText(const std::string& file, std::size_t blocks, std::size_t xboxBlocks)
{
    return fileText(file) + " has " + blocksText(blocks) + " in the image but " + std::to_string(xboxBlocks) +
           " in the Xbox 360 dump";
}

// "file "kernel": block 2 of its chain moved from block 11 to block 200, which …"
std::string chainBlockMovedText(const std::string& file, std::size_t position, unsigned long from, unsigned long to,
                                const std::string& which)
{
    return fileText(file) + ": block " + std::to_string(position + 1) + " of its chain moved from " + blockText(from) +
           " to " + blockText(to) + ", which " + which;
}

const char* const neededNoMoveText = "needed no move";

std::string sharedBlockText(unsigned long block, const std::string& earlierFile, const std::string& file)
{
    return blockText(block) + " is in the chains of " + fileText(earlierFile) + " and of " + fileText(file) +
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
std::string pageDiffersText(unsigned long block, std::uint32_t page, const std::string* file, std::size_t position,
                            std::optional<std::uint16_t> from, bool moved)
{
    std::string text;
    if (file != nullptr)
        text = fileText(*file) + ": ";
    text += "page " + std::to_string(page) + " of " + blockText(block);
    if (file != nullptr)
        text += " (block " + std::to_string(position + 1) + " of its chain)";
    text += " differs from ";
    text += from ? "the Xbox 360 dump's " + blockText(*from) : std::string("an erased page");
    if (moved)
        text += " under block id " + std::to_string(block);
    return text;
}

std::string tableEntryText(unsigned long block, std::uint16_t entry, std::uint16_t xboxEntry, bool dataMovedAway)
{
    return "the block-table entry of " + blockText(block) + " is " + Text::hex(entry, 4) + " (" +
           Text::hex(xboxEntry, 4) + " in the Xbox 360 dump), though no file uses it" +
           (dataMovedAway ? " and its data moved away" : "");
}

// --- Findings ---------------------------------------------------------------

Finding found(Kind kind, std::string text, std::optional<unsigned long> block = std::nullopt,
              std::optional<unsigned long> page = std::nullopt, const std::string& file = std::string())
{
    return Finding{kind, std::move(text), block, page, file};
}

std::size_t pageIndex(unsigned long block, std::uint32_t page)
{
    return block * pagesInBlock + page;
}

// --- Digests ----------------------------------------------------------------

// Four independent lanes of xor-and-multiply: each step is a bijection of
// its lane, so a page that differs from another in a single word always
// gets another digest. Words are read in host order, which is harmless:
// digests are compared only with digests made by the same process.
class PageHasher {
public:
    // Adds whole rounds of `roundBytes`.
    void add(const std::uint8_t* bytes, std::size_t size)
    {
        // Worked on in a local copy: a store to a member could alias the
        // bytes read, which would keep the lanes out of registers.
        std::array<std::uint64_t, 4> local = lanes;
        for (std::size_t at = 0; at < size; at += roundBytes)
            for (std::size_t lane = 0; lane < local.size(); ++lane) {
                std::uint64_t word;
                std::memcpy(&word, bytes + at + wordBytes * lane, wordBytes);
                local[lane] = (local[lane] ^ word) * multiplier;
            }
        lanes = local;
    }

    std::uint64_t finish() const
    {
        std::uint64_t result = 0;
        for (const std::uint64_t lane : lanes)
            result = (result ^ lane ^ (lane >> 31)) * multiplier;
        return result ^ (result >> 29);
    }

    static constexpr std::size_t wordBytes = 8;
    static constexpr std::size_t roundBytes = 4 * wordBytes;

private:
    static constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
    std::array<std::uint64_t, 4> lanes{1, 2, 3, 4};
};

static_assert(pageDataSize % PageHasher::roundBytes == 0, "the data area is hashed in whole rounds");
static_assert(XNandFlash::spareBytesInPage <= PageHasher::roundBytes, "the spare is hashed in one round");

// Adds the spare, padded to a whole round: as it is, or without the block
// id and the EDC, which moving a block rewrites.
std::uint64_t finishWithSpare(PageHasher hasher, const std::uint8_t* page, bool asMoved)
{
    std::array<std::uint8_t, PageHasher::roundBytes> spare{};
    std::memcpy(spare.data(), page + pageDataSize, XNandFlash::spareBytesInPage);
    if (asMoved) {
        // The field helpers take a whole page; only its spare is read back.
        RawPage blank;
        std::memcpy(blank.data() + pageDataSize, spare.data(), XNandFlash::spareBytesInPage);
        PageSpare::setBlockId(blank.data(), 0);
        PageSpare::setEdc(blank.data(), 0);
        std::memcpy(spare.data(), blank.data() + pageDataSize, XNandFlash::spareBytesInPage);
    }
    hasher.add(spare.data(), spare.size());
    return hasher.finish();
}

PageHasher hashData(const std::uint8_t* page)
{
    PageHasher hasher;
    hasher.add(page, pageDataSize);
    return hasher;
}

PageDigest digest(const std::uint8_t* page)
{
    const PageHasher data = hashData(page);
    return {finishWithSpare(data, page, false), finishWithSpare(data, page, true)};
}

std::uint64_t rawDigest(const std::uint8_t* page)
{
    return finishWithSpare(hashData(page), page, false);
}

std::uint64_t movedDigest(const std::uint8_t* page)
{
    return finishWithSpare(hashData(page), page, true);
}

std::vector<std::uint64_t> rawDigests(const XNandFlash& image)
{
    std::vector<std::uint64_t> digests;
    digests.reserve(std::size_t{image.getBlockCount()} * image.getPagesPerBlock());
    Memory::prefault(digests.data(), digests.capacity() * sizeof digests[0]);
    for (std::uint32_t block = 0; block < image.getBlockCount(); ++block)
        for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page)
            digests.push_back(rawDigest(image.getPage(block, page)));
    return digests;
}

const std::uint8_t* erasedPage()
{
    static const RawPage erased = [] {
        RawPage bytes;
        bytes.fill(0xFF);
        return bytes;
    }();
    return erased.data();
}

const PageDigest& erasedDigest()
{
    static const PageDigest erased = digest(erasedPage());
    return erased;
}

// --- The image on its own ---------------------------------------------------

// The first page of a good block whose EDC check fails. A page that is the
// same as that of a good block of the reference passed its check there.
std::optional<XFlashLayout::PageAddress> firstEdcFailure(const XNandFlash& image,
                                                         const std::set<unsigned long>& badBlocks,
                                                         const std::vector<std::uint64_t>& digests,
                                                         const std::vector<PageDigest>* referencePages,
                                                         const std::set<XFlashLayout::Block>* referenceBad)
{
    if (referencePages == nullptr)
        return XFlashLayout::findEdcFailure(image, badBlocks);
    return XFlashLayout::findEdcFailure(image, badBlocks, [&](XFlashLayout::Block block, std::uint32_t page) {
        const std::size_t index = pageIndex(block, page);
        return referenceBad->count(block) == 0 && digests[index] == (*referencePages)[index].raw;
    });
}

void compareBadBlocks(const std::set<unsigned long>& image, const std::set<unsigned long>& device, Findings& findings)
{
    for (const unsigned long block : device)
        if (image.count(block) == 0)
            findings.push_back(found(Kind::badBlocks, notMarkedBadText(block), block));
    for (const unsigned long block : image)
        if (device.count(block) == 0)
            findings.push_back(found(Kind::badBlocks, goodButMarkedBadText(block), block));
}

// A block marked bad carries nothing but the mark: the console and the
// Halvorn device go by page 0 alone, and stale data would be flashed.
void checkBadBlockMarks(const XNandFlash& image, const std::set<unsigned long>& imageBadBlocks,
                        const std::set<unsigned long>& deviceBadBlocks, Findings& findings)
{
    for (const unsigned long block : deviceBadBlocks) {
        if (imageBadBlocks.count(block) == 0)
            continue;
        for (std::uint32_t page = 0; page < pagesInBlock; ++page)
            if (std::memcmp(image.getPage(static_cast<std::uint32_t>(block), page),
                            XFlashLayout::badBlockMarkPage(page), XNandFlash::rawPageBytes) != 0) {
                findings.push_back(found(Kind::badBlocks, incompleteMarkText(block, page), block, page));
                break;
            }
    }
}

void checkForBadBlocksInUse(unsigned long rootBlock, const std::list<XFlashFileSystem::DirectoryEntry>& directory,
                            const std::vector<Chain>& chains, const std::set<unsigned long>& deviceBadBlocks,
                            Findings& findings)
{
    if (deviceBadBlocks.count(rootBlock) != 0)
        findings.push_back(found(Kind::badBlockInUse, rootInBadBlockText(rootBlock), rootBlock));
    auto chain = chains.cbegin();
    for (const auto& entry : directory) {
        for (const unsigned long block : *chain)
            if (deviceBadBlocks.count(block) != 0)
                findings.push_back(
                    found(Kind::badBlockInUse, fileInBadBlockText(entry.name, block), block, std::nullopt, entry.name));
        ++chain;
    }
}

// --- The image against the dump ---------------------------------------------

// What a block of the image must hold: the bytes of a block of the dump (or
// an erased block), as they were or moved under the block's own id.
struct Expectation {
    bool compared = true;
    std::optional<std::uint16_t> from;
    bool moved = false;
    // The file whose chain holds the block, and where.
    const std::string* file = nullptr;
    std::size_t position = 0;
};

// Finds no EDC failure: the mount that makes a reference meaningful checks
// the EDC of the dump itself.
std::optional<XFlashLayout::PageAddress> edcLeftToTheMount(const XNandFlash&, const std::set<unsigned long>&)
{
    return std::nullopt;
}

} // namespace

ImageCheck::Reference::Reference(const XNandFlash& xbox)
    : Reference(xbox, XFlashLayout::readFileSystem(xbox, true, edcLeftToTheMount))
{
}

ImageCheck::Reference::Reference(const XNandFlash& xbox, const XFlashLayout::FileSystemView& view)
{
    rootBlock = view.scan.rootBlock.value_or(0);
    rootSequence = view.scan.rootSequence;
    badBlocks = view.scan.badBlocks;
    table = view.table;
    for (std::uint16_t block = 0; block < table.size(); ++block)
        if (badBlocks.count(block) == 0)
            undoneFrom[block] = block;
    // A remap counts only while its home block is bad; its reserve block
    // then gives its data back and reads erased.
    for (const auto& [home, reserve] : view.scan.remaps)
        if (badBlocks.count(home) != 0) {
            undoneFrom[home] = reserve;
            undoneFrom[reserve].reset();
        }
    for (std::uint16_t block = 0; block < table.size(); ++block)
        undoneType[block] = undoneFrom[block] ? PageSpare::getBlockType(xbox.getPage(*undoneFrom[block], 0))
                                              : PageSpare::getBlockType(erasedPage());
    auto chain = view.chains.cbegin();
    for (const auto& entry : view.directory)
        files.push_back(File{entry.name, entry.startBlock, entry.size, entry.timestamp, *chain++});
    pages.reserve(std::size_t{xbox.getBlockCount()} * xbox.getPagesPerBlock());
    Memory::prefault(pages.data(), pages.capacity() * sizeof pages[0]);
    for (std::uint32_t block = 0; block < xbox.getBlockCount(); ++block)
        for (std::uint32_t page = 0; page < xbox.getPagesPerBlock(); ++page)
            pages.push_back(digest(xbox.getPage(block, page)));
}

ImageCheck::Reference ImageCheck::Reference::ofMountableDump(const XNandFlash& xbox)
{
    return Reference(xbox, XFlashLayout::readFileSystemOrThrow(xbox, true, sourceFile, __LINE__));
}

std::set<unsigned long> ImageCheck::readBadBlocks(const XNandFlash& device)
{
    return XFlashLayout::readFileSystemOrThrow(device, false, sourceFile, __LINE__).scan.badBlocks;
}

std::vector<ImageCheck::Finding> ImageCheck::run(const XNandFlash& image,
                                                 const std::set<unsigned long>& deviceBadBlocks,
                                                 const Reference* reference)
{
    using XFlashLayout::MountFailure;
    const std::vector<std::uint64_t> digests = rawDigests(image);
    const std::vector<PageDigest>* referencePages = reference != nullptr ? &reference->pages : nullptr;
    const std::set<XFlashLayout::Block>* referenceBad = reference != nullptr ? &reference->badBlocks : nullptr;
    const auto firstFailingPage = [&](const XNandFlash& flash, const std::set<unsigned long>& badBlocks) {
        return firstEdcFailure(flash, badBlocks, digests, referencePages, referenceBad);
    };
    const XFlashLayout::FileSystemView decoded = XFlashLayout::readFileSystem(image, true, firstFailingPage);

    Findings findings;
    const auto doesNotMount = [&findings](const MountFailure& failure) {
        const auto page = failure.page;
        findings.push_back(found(Kind::doesNotMount, doesNotMountText(failure.reason),
                                 page ? std::optional<unsigned long>(page->block) : std::nullopt,
                                 page ? std::optional<unsigned long>(page->page) : std::nullopt));
    };
    if (decoded.failure && decoded.failure->kind == MountFailure::Kind::invalidMarkers) {
        doesNotMount(*decoded.failure);
        return findings;
    }
    compareBadBlocks(decoded.scan.badBlocks, deviceBadBlocks, findings);
    if (decoded.failure) {
        doesNotMount(*decoded.failure);
        return findings;
    }

    checkBadBlockMarks(image, decoded.scan.badBlocks, deviceBadBlocks, findings);
    checkForBadBlocksInUse(*decoded.scan.rootBlock, decoded.directory, decoded.chains, deviceBadBlocks, findings);
    if (reference != nullptr)
        compareWithReference(image, decoded, digests, deviceBadBlocks, *reference, findings);
    return findings;
}

void ImageCheck::compareWithReference(const XNandFlash& image, const XFlashLayout::FileSystemView& decoded,
                                      const std::vector<std::uint64_t>& digests,
                                      const std::set<unsigned long>& deviceBadBlocks, const Reference& reference,
                                      Findings& findings)
{
    // Read through another root, every table and file would differ: that
    // one finding says it all.
    if (decoded.scan.rootBlock != reference.rootBlock && decoded.scan.rootSequence == reference.rootSequence) {
        findings.push_back(found(Kind::shadowedRoot,
                                 shadowedRootText(*decoded.scan.rootBlock, reference.rootSequence, reference.rootBlock),
                                 decoded.scan.rootBlock, 0));
        return;
    }
    if (decoded.scan.rootBlock != reference.rootBlock || decoded.scan.rootSequence != reference.rootSequence) {
        findings.push_back(found(Kind::root,
                                 otherRootText(*decoded.scan.rootBlock, decoded.scan.rootSequence, reference.rootBlock,
                                               reference.rootSequence),
                                 decoded.scan.rootBlock));
        return;
    }

    std::array<Expectation, XNandFlash::blocks> expected;
    for (unsigned long block = 0; block < expected.size(); ++block)
        expected[block].from = reference.undoneFrom[block];
    // The root is rewritten, and its tables were read back above; a bad
    // block holds only the mark, checked on its own.
    expected[*decoded.scan.rootBlock].compared = false;
    for (const unsigned long block : decoded.scan.badBlocks)
        expected[block].compared = false;

    if (decoded.directory.size() != reference.files.size())
        findings.push_back(found(Kind::directory, fileCountText(decoded.directory.size(), reference.files.size())));
    // Why a block could not have taken data moved off a bad block.
    const auto whyNoReplacement = [&reference](unsigned long block) -> std::string {
        if (block == 0)
            return neverHandedOutText;
        if (!XFlashLayout::isFreeEntry(reference.table[block]))
            return wasNotFreeText(reference.table[block]);
        if (reference.undoneType[block] != 0)
            return wrongBlockTypeText(reference.undoneType[block]);
        return std::string();
    };
    std::bitset<XNandFlash::blocks> used; // by a file of the image
    auto entry = decoded.directory.cbegin();
    for (std::size_t i = 0; i < reference.files.size() && entry != decoded.directory.cend(); ++i, ++entry) {
        const Reference::File& original = reference.files[i];
        const std::string& file = original.name;
        if (entry->name != original.name || entry->size != original.size || entry->timestamp != original.timestamp)
            findings.push_back(found(Kind::directory, recordChangedText(i, file), std::nullopt, std::nullopt, file));
        // Only a start block that is bad on the chip may move.
        if (entry->startBlock != original.startBlock && deviceBadBlocks.count(original.startBlock) == 0)
            findings.push_back(found(Kind::directory,
                                     startMovedText(i, file, entry->startBlock, original.startBlock),
                                     entry->startBlock, std::nullopt, file));
        const Chain& chain = decoded.chains[i];
        if (chain.size() != original.chain.size())
            findings.push_back(found(Kind::fileData, chainLengthText(file, chain.size(), original.chain.size()),
                                     std::nullopt, std::nullopt, file));
        for (std::size_t n = 0; n < chain.size() && n < original.chain.size(); ++n) {
            const bool hasMoved = chain[n] != original.chain[n];
            const std::optional<std::uint16_t> from = reference.undoneFrom[original.chain[n]];
            Expectation& block = expected[chain[n]];
            // One block cannot hold the data of two files that need it to
            // differ: a block handed out while a chain still ended on it.
            if (block.file != nullptr && (block.from != from || block.moved != hasMoved))
                findings.push_back(found(Kind::fileData, sharedBlockText(chain[n], *block.file, file), chain[n],
                                         std::nullopt, file));
            block.file = &original.name;
            block.position = n;
            block.from = from;
            block.moved = hasMoved;
            if (!hasMoved)
                continue;
            const auto moved = [&](const std::string& which) {
                return found(Kind::fileData, chainBlockMovedText(file, n, original.chain[n], chain[n], which),
                             chain[n], std::nullopt, file);
            };
            if (n > 0 && deviceBadBlocks.count(original.chain[n]) == 0)
                findings.push_back(moved(neededNoMoveText));
            if (const std::string why = whyNoReplacement(chain[n]); !why.empty())
                findings.push_back(moved(why));
        }
    }
    for (const auto& chain : decoded.chains)
        for (const unsigned long block : chain)
            used.set(block);

    for (std::uint32_t block = 0; block < expected.size(); ++block) {
        const Expectation& expectation = expected[block];
        if (!expectation.compared)
            continue;
        for (std::uint32_t page = 0; page < pagesInBlock; ++page) {
            const std::uint8_t* actual = image.getPage(block, page);
            const PageDigest& wanted =
                expectation.from ? reference.pages[pageIndex(*expectation.from, page)] : erasedDigest();
            const bool same = expectation.moved
                                  ? movedDigest(actual) == wanted.moved && PageSpare::getBlockId(actual) == block
                                  : digests[pageIndex(block, page)] == wanted.raw;
            if (same)
                continue;
            findings.push_back(found(expectation.file != nullptr ? Kind::fileData : Kind::unchangedBlock,
                                     pageDiffersText(block, page, expectation.file, expectation.position,
                                                     expectation.from, expectation.moved),
                                     block, page, expectation.file != nullptr ? *expectation.file : std::string()));
            break;
        }
    }

    // Outside the files' chains a block keeps its entry, but for a block
    // bad on the chip: its data moved away, so it reads free, or it was free
    // and may read free after serving as a replacement in between.
    for (std::uint16_t block = 0; block < reference.table.size(); ++block) {
        const std::uint16_t entryNow = decoded.table[block];
        const std::uint16_t entryBefore = reference.table[block];
        if (used.test(block))
            continue;
        const bool badOnChip = deviceBadBlocks.count(block) != 0;
        const bool wasFree = XFlashLayout::isFreeEntry(entryBefore);
        const bool heldData = badOnChip && !wasFree && !XFlashLayout::isReservedEntry(entryBefore);
        if (heldData ? entryNow == XFlashLayout::freeEntry
                     : entryNow == entryBefore || (badOnChip && wasFree && entryNow == XFlashLayout::freeEntry))
            continue;
        findings.push_back(found(Kind::tableEntry, tableEntryText(block, entryNow, entryBefore, heldData), block));
    }
}

} // namespace Velarin
