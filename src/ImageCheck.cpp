#include "ImageCheck.h"

#include "PageSpare.h"
#include "Text.h"
#include "XFlashFileSystem.h"

#include <bitset>
#include <cstring>

namespace Velarin {

namespace {

using Finding = ImageCheck::Finding;
using Kind = ImageCheck::Finding::Kind;
using Findings = std::vector<Finding>;
using Chain = std::vector<unsigned long>;

constexpr std::uint32_t pageDataSize = PageSpare::pageDataSize;
// The spare bytes between the block id and the word of block type and EDC:
// the sequence number, the bad-block marker and five bytes nothing reads.
constexpr std::uint32_t spareFieldsStart = pageDataSize + 2;
constexpr std::uint32_t spareFieldsSize = 10;

std::string fileText(const std::string& name)
{
    return "file \"" + Text::printable(name) + "\"";
}

std::string blockText(unsigned long block)
{
    return "block " + std::to_string(block);
}

// The file's chain up to the first block it visits again: a chain that
// loops holds each of its blocks once.
Chain chainOf(const XFlashFileSystem& fs, const XFlashFileSystem::DirectoryEntry& entry)
{
    Chain chain;
    std::bitset<XNandFlash::blocks> seen;
    for (const unsigned long block : fs.getChain(entry)) {
        if (seen.test(block))
            break;
        seen.set(block);
        chain.push_back(block);
    }
    return chain;
}

using RawPage = std::array<std::uint8_t, XNandFlash::rawPageBytes>;

const std::uint8_t* erasedPage()
{
    static const RawPage page = [] {
        RawPage erased;
        erased.fill(0xFF);
        return erased;
    }();
    return page.data();
}

// Page `page` of a block with the bad-block mark: erased, but pages 0 and 1
// carry an all-zero spare, so that their marker reads 0x00.
const std::uint8_t* badBlockMarkPage(std::uint32_t page)
{
    constexpr std::uint32_t markedPages = 2;
    static const RawPage marked = [] {
        RawPage bytes;
        bytes.fill(0xFF);
        std::fill(bytes.begin() + pageDataSize, bytes.end(), 0x00);
        return bytes;
    }();
    return page < markedPages ? marked.data() : erasedPage();
}

bool samePage(const std::uint8_t* actual, const std::uint8_t* expected)
{
    return std::memcmp(actual, expected, XNandFlash::rawPageBytes) == 0;
}

// True when `actual` holds `expected` as moving it to `block` leaves it: the
// same data and spare fields, but the block id names `block` and the EDC is
// new (the mount has verified it).
bool holdsMoved(const std::uint8_t* actual, const std::uint8_t* expected, unsigned long block)
{
    return std::memcmp(actual, expected, pageDataSize) == 0 && PageSpare::getBlockId(actual) == block &&
           std::memcmp(actual + spareFieldsStart, expected + spareFieldsStart, spareFieldsSize) == 0 &&
           PageSpare::getBlockType(actual) == PageSpare::getBlockType(expected);
}

void compareBadBlocks(const std::set<unsigned long>& image, const std::set<unsigned long>& device, Findings& findings)
{
    for (const unsigned long block : device)
        if (image.count(block) == 0)
            findings.push_back({Kind::badBlocks, blockText(block) +
                                                     " is bad on the Halvorn chip but not marked bad in the image"});
    for (const unsigned long block : image)
        if (device.count(block) == 0)
            findings.push_back({Kind::badBlocks, blockText(block) +
                                                     " is marked bad in the image but is good on the Halvorn chip"});
}

// A block marked bad carries nothing but the mark: the console's reader and
// the Halvorn device both go by page 0, and stale data would be flashed.
void checkBadBlockMarks(const XNandFlash& image, const std::set<unsigned long>& imageBadBlocks,
                        const std::set<unsigned long>& deviceBadBlocks, Findings& findings)
{
    for (const unsigned long block : deviceBadBlocks) {
        if (imageBadBlocks.count(block) == 0)
            continue;
        for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page)
            if (!samePage(image.getPage(static_cast<std::uint32_t>(block), page), badBlockMarkPage(page))) {
                findings.push_back({Kind::badBlocks, blockText(block) + " is marked bad, but page " +
                                                         std::to_string(page) +
                                                         " differs from the bad-block mark (pages 0 and 1 erased "
                                                         "with an all-zero spare, pages 2 to 31 erased)"});
                break;
            }
    }
}

void checkForBadBlocksInUse(const XFlashFileSystem& fs, const std::vector<Chain>& chains,
                            const std::set<unsigned long>& deviceBadBlocks, Findings& findings)
{
    if (deviceBadBlocks.count(fs.getRootBlock()) != 0)
        findings.push_back({Kind::badBlockInUse, "the file-system root lies in " + blockText(fs.getRootBlock()) +
                                                     ", which is bad on the Halvorn chip"});
    std::size_t file = 0;
    for (const auto& entry : fs.getDirectoryEntries()) {
        for (const unsigned long block : chains[file])
            if (deviceBadBlocks.count(block) != 0)
                findings.push_back({Kind::badBlockInUse, fileText(entry.name) + " still uses " + blockText(block) +
                                                             ", which is bad on the Halvorn chip"});
        ++file;
    }
}

} // namespace

ImageCheck::Reference::Reference(XNandFlashUPtr& xbox) : rootBlock(0), rootSequence(0), table{}
{
    XFlashFileSystem fs(xbox, true);
    rootBlock = fs.getRootBlock();
    rootSequence = fs.getRootSequence();
    badBlocks = fs.getBadBlocks();
    for (unsigned long block = 0; block < table.size(); ++block) {
        table[block] = fs.getTableEntry(block);
        if (badBlocks.count(block) == 0)
            undoneFrom[block] = static_cast<std::uint16_t>(block);
    }
    // A remap counts only while its home block is bad; its reserve block
    // then gives its data back and reads erased.
    for (const auto& [home, reserve] : fs.getRemappedBlocks())
        if (badBlocks.count(home) != 0) {
            undoneFrom[home] = static_cast<std::uint16_t>(reserve);
            undoneFrom[reserve].reset();
        }
    for (const auto& entry : fs.getDirectoryEntries())
        files.push_back(File{entry.name, entry.startBlock, entry.size, entry.timestamp, chainOf(fs, entry)});
    image = fs.detachFlash();
}

std::set<unsigned long> ImageCheck::readBadBlocks(XNandFlashUPtr& device)
{
    XFlashFileSystem fs(device, false);
    std::set<unsigned long> badBlocks = fs.getBadBlocks();
    device = fs.detachFlash();
    return badBlocks;
}

std::vector<ImageCheck::Finding> ImageCheck::run(XNandFlashUPtr& image,
                                                 const std::set<unsigned long>& deviceBadBlocks,
                                                 const Reference* reference)
{
    Findings findings;
    XFlashFileSystemUPtr fs;
    std::set<unsigned long> imageBadBlocks;
    try {
        imageBadBlocks = readBadBlocks(image);
        compareBadBlocks(imageBadBlocks, deviceBadBlocks, findings);
        fs = XFlashFileSystemUPtr(new XFlashFileSystem(image, true));
    } catch (const Exception& error) {
        findings.push_back({Kind::doesNotMount, "the image does not mount: " + error.getReason()});
        return findings;
    }
    // The mounted file system answers from its own tables; the bytes are
    // read through the caller's pointer.
    image = fs->detachFlash();

    checkBadBlockMarks(*image, imageBadBlocks, deviceBadBlocks, findings);
    std::vector<Chain> chains;
    for (const auto& entry : fs->getDirectoryEntries())
        chains.push_back(chainOf(*fs, entry));
    checkForBadBlocksInUse(*fs, chains, deviceBadBlocks, findings);
    if (reference != nullptr)
        compareWithReference(*image, *fs, chains, imageBadBlocks, deviceBadBlocks, *reference, findings);
    return findings;
}

namespace {

// What a block of the image must hold: the bytes of a reference block (or
// an erased block), as they were or moved under the block's own id.
struct Expectation {
    bool compared = true;
    std::optional<std::uint16_t> from;
    bool moved = false;
    // The file whose chain holds the block, and where.
    const std::string* file = nullptr;
    std::size_t position = 0;
};

std::string expectationText(unsigned long block, std::uint32_t page, const Expectation& expected)
{
    std::string text;
    if (expected.file != nullptr)
        text = fileText(*expected.file) + ": ";
    text += "page " + std::to_string(page) + " of " + blockText(block);
    if (expected.file != nullptr)
        text += " (block " + std::to_string(expected.position + 1) + " of its chain)";
    text += " differs from ";
    text += expected.from ? "the Xbox 360 dump's " + blockText(*expected.from) : std::string("an erased page");
    if (expected.moved)
        text += " under block id " + std::to_string(block);
    return text;
}

} // namespace

void ImageCheck::compareWithReference(const XNandFlash& image, const XFlashFileSystem& fs,
                                      const std::vector<Chain>& chains, const std::set<unsigned long>& imageBadBlocks,
                                      const std::set<unsigned long>& deviceBadBlocks, const Reference& reference,
                                      Findings& findings)
{
    if (fs.getRootBlock() != reference.rootBlock || fs.getRootSequence() != reference.rootSequence)
        findings.push_back({Kind::root, "the root is " + blockText(fs.getRootBlock()) + " (sequence " +
                                            std::to_string(fs.getRootSequence()) +
                                            ") but the Xbox 360 dump's is " + blockText(reference.rootBlock) +
                                            " (sequence " + std::to_string(reference.rootSequence) + ")"});

    std::array<Expectation, XNandFlash::blocks> expected;
    for (unsigned long block = 0; block < expected.size(); ++block)
        expected[block].from = reference.undoneFrom[block];
    // The root is rewritten, and the mount has read it back; a bad block
    // holds only the mark, checked above.
    expected[fs.getRootBlock()].compared = false;
    for (const unsigned long block : imageBadBlocks)
        expected[block].compared = false;

    const auto directory = fs.getDirectoryEntries();
    if (directory.size() != reference.files.size())
        findings.push_back({Kind::directory, "the directory holds " + std::to_string(directory.size()) +
                                                 " files but the Xbox 360 dump's holds " +
                                                 std::to_string(reference.files.size())});
    std::bitset<XNandFlash::blocks> used;
    auto entry = directory.cbegin();
    for (std::size_t i = 0; i < reference.files.size() && entry != directory.cend(); ++i, ++entry) {
        const Reference::File& original = reference.files[i];
        const std::string record = "directory record " + std::to_string(i + 1) + " (" + fileText(original.name) + ")";
        if (entry->name != original.name || entry->size != original.size || entry->timestamp != original.timestamp)
            findings.push_back({Kind::directory, record + " changed its name, size or timestamp"});
        // Only a start block that is bad on the chip may move.
        if (entry->startBlock != original.startBlock && deviceBadBlocks.count(original.startBlock) == 0)
            findings.push_back({Kind::directory, record + " starts at " + blockText(entry->startBlock) +
                                                     " instead of " + blockText(original.startBlock) +
                                                     ", which needed no move"});
        const Chain& chain = chains[i];
        if (chain.size() != original.chain.size())
            findings.push_back({Kind::fileData, fileText(original.name) + " has " + std::to_string(chain.size()) +
                                                    " blocks in the image but " +
                                                    std::to_string(original.chain.size()) + " in the Xbox 360 dump"});
        for (std::size_t n = 0; n < chain.size() && n < original.chain.size(); ++n) {
            Expectation& block = expected[chain[n]];
            block.file = &original.name;
            block.position = n;
            if (chain[n] == original.chain[n])
                continue;
            block.from = reference.undoneFrom[original.chain[n]];
            block.moved = true;
            if (n > 0 && deviceBadBlocks.count(original.chain[n]) == 0)
                findings.push_back({Kind::fileData, fileText(original.name) + ": block " + std::to_string(n + 1) +
                                                        " of its chain moved from " + blockText(original.chain[n]) +
                                                        " to " + blockText(chain[n]) + ", which needed no move"});
        }
        for (const unsigned long block : original.chain)
            used.set(block);
    }
    for (const auto& chain : chains)
        for (const unsigned long block : chain)
            used.set(block);

    for (std::uint32_t block = 0; block < expected.size(); ++block) {
        const Expectation& expectation = expected[block];
        if (!expectation.compared)
            continue;
        for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page) {
            const std::uint8_t* actual = image.getPage(block, page);
            const std::uint8_t* wanted =
                expectation.from ? reference.image->getPage(*expectation.from, page) : erasedPage();
            if (expectation.moved ? holdsMoved(actual, wanted, block) : samePage(actual, wanted))
                continue;
            findings.push_back({expectation.file != nullptr ? Kind::fileData : Kind::unchangedBlock,
                                expectationText(block, page, expectation)});
            break;
        }
    }

    // Outside the files' chains, only marking bad and restoring change a block's place in the table.
    for (unsigned long block = 0; block < reference.table.size(); ++block) {
        const std::uint16_t entryNow = fs.getTableEntry(block);
        const std::uint16_t entryBefore = reference.table[block];
        if (entryNow == entryBefore || used.test(block) || deviceBadBlocks.count(block) != 0 ||
            reference.badBlocks.count(block) != 0)
            continue;
        findings.push_back({Kind::tableEntry, "the block-table entry of " + blockText(block) + " changed from " +
                                                  Text::hex(entryBefore, 4) + " to " + Text::hex(entryNow, 4) +
                                                  ", though no file uses it"});
    }
}

} // namespace Velarin
