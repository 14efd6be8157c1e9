#include "ImageCheck.h"

#include "Text.h"
#include "XFlashFileSystem.h"

#include <bitset>
#include <cstring>

namespace Velarin {

namespace {

using Findings = std::vector<std::string>;

std::string fileText(const std::string& name)
{
    return "file \"" + Text::printable(name) + "\"";
}

// The file's chain up to the first block it visits again: a chain that
// loops holds each of its blocks once.
std::vector<unsigned long> chainOf(const XFlashFileSystem& fs, const XFlashFileSystem::DirectoryEntry& entry)
{
    std::vector<unsigned long> chain;
    std::bitset<XNandFlash::blocks> seen;
    for (const unsigned long block : fs.getChain(entry)) {
        if (seen.test(block))
            break;
        seen.set(block);
        chain.push_back(block);
    }
    return chain;
}

void compareBadBlocks(const std::set<unsigned long>& image, const std::set<unsigned long>& device, Findings& findings)
{
    for (const unsigned long block : device)
        if (image.count(block) == 0)
            findings.push_back("block " + std::to_string(block) +
                               " is bad on the Halvorn chip but not marked bad in the image");
    for (const unsigned long block : image)
        if (device.count(block) == 0)
            findings.push_back("block " + std::to_string(block) +
                               " is marked bad in the image but is good on the Halvorn chip");
}

void checkForBadBlocksInUse(const XFlashFileSystem& fs, const std::vector<std::vector<unsigned long>>& chains,
                            const std::set<unsigned long>& deviceBadBlocks, Findings& findings)
{
    if (deviceBadBlocks.count(fs.getRootBlock()) != 0)
        findings.push_back("the file-system root lies in block " + std::to_string(fs.getRootBlock()) +
                           ", which is bad on the Halvorn chip");
    std::size_t file = 0;
    for (const auto& entry : fs.getDirectoryEntries()) {
        for (const unsigned long block : chains[file])
            if (deviceBadBlocks.count(block) != 0)
                findings.push_back(fileText(entry.name) + " still uses block " + std::to_string(block) +
                                   ", which is bad on the Halvorn chip");
        ++file;
    }
}

// The first page of `block` in `image` whose data differs from that of
// `original` in `source`.
std::optional<std::uint32_t> firstDifferingPage(const XNandFlash& image, unsigned long block,
                                                const XNandFlash& source, unsigned long original)
{
    for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page)
        if (std::memcmp(image.getPage(static_cast<std::uint32_t>(block), page),
                        source.getPage(static_cast<std::uint32_t>(original), page), image.getPageDataSize()) != 0)
            return page;
    return std::nullopt;
}

} // namespace

ImageCheck::Reference::Reference(XNandFlashUPtr& xbox) : rootBlock(0), rootSequence(0), table{}
{
    XFlashFileSystem fs(xbox, true);
    rootBlock = fs.getRootBlock();
    rootSequence = fs.getRootSequence();
    badBlocks = fs.getBadBlocks();
    const auto remaps = fs.getRemappedBlocks();
    for (unsigned long block = 0; block < table.size(); ++block)
        table[block] = fs.getTableEntry(block);
    for (const auto& entry : fs.getDirectoryEntries()) {
        File file{entry.name, entry.startBlock, entry.size, entry.timestamp, chainOf(fs, entry), {}};
        for (const unsigned long block : file.chain) {
            const auto remap = remaps.find(block);
            if (remap != remaps.end())
                file.readFrom.emplace_back(remap->second);
            else if (badBlocks.count(block) != 0)
                file.readFrom.emplace_back(std::nullopt);
            else
                file.readFrom.emplace_back(block);
        }
        files.push_back(std::move(file));
    }
    image = fs.detachFlash();
}

std::set<unsigned long> ImageCheck::readBadBlocks(XNandFlashUPtr& device)
{
    XFlashFileSystem fs(device, false);
    std::set<unsigned long> badBlocks = fs.getBadBlocks();
    device = fs.detachFlash();
    return badBlocks;
}

std::vector<std::string> ImageCheck::run(XNandFlashUPtr& image, const std::set<unsigned long>& deviceBadBlocks,
                                         const Reference* reference)
{
    Findings findings;
    XFlashFileSystemUPtr fs;
    try {
        compareBadBlocks(readBadBlocks(image), deviceBadBlocks, findings);
        fs = XFlashFileSystemUPtr(new XFlashFileSystem(image, true));
    } catch (const Exception& error) {
        findings.push_back("the image does not mount: " + error.getReason());
        return findings;
    }
    // The mounted file system answers from its own tables; the bytes are
    // read through the caller's pointer.
    image = fs->detachFlash();

    std::vector<std::vector<unsigned long>> chains;
    for (const auto& entry : fs->getDirectoryEntries())
        chains.push_back(chainOf(*fs, entry));
    checkForBadBlocksInUse(*fs, chains, deviceBadBlocks, findings);
    if (reference != nullptr)
        compareWithReference(*image, *fs, chains, deviceBadBlocks, *reference, findings);
    return findings;
}

void ImageCheck::compareWithReference(const XNandFlash& image, const XFlashFileSystem& fs,
                                      const std::vector<std::vector<unsigned long>>& chains,
                                      const std::set<unsigned long>& deviceBadBlocks, const Reference& reference,
                                      std::vector<std::string>& findings)
{
    if (fs.getRootBlock() != reference.rootBlock || fs.getRootSequence() != reference.rootSequence)
        findings.push_back("the root is block " + std::to_string(fs.getRootBlock()) + " (sequence " +
                           std::to_string(fs.getRootSequence()) + ") but the Xbox 360 dump's is block " +
                           std::to_string(reference.rootBlock) + " (sequence " +
                           std::to_string(reference.rootSequence) + ")");

    const auto directory = fs.getDirectoryEntries();
    if (directory.size() != reference.files.size())
        findings.push_back("the directory holds " + std::to_string(directory.size()) +
                           " files but the Xbox 360 dump's holds " + std::to_string(reference.files.size()));
    std::bitset<XNandFlash::blocks> used;
    auto entry = directory.cbegin();
    for (std::size_t i = 0; i < reference.files.size() && entry != directory.cend(); ++i, ++entry) {
        const Reference::File& original = reference.files[i];
        const std::string record = "directory record " + std::to_string(i + 1) + " (" + fileText(original.name) + ")";
        if (entry->name != original.name || entry->size != original.size || entry->timestamp != original.timestamp)
            findings.push_back(record + " changed its name, size or timestamp");
        // Only a start block that is bad on the chip may move.
        if (entry->startBlock != original.startBlock && deviceBadBlocks.count(original.startBlock) == 0)
            findings.push_back(record + " starts at block " + std::to_string(entry->startBlock) +
                               " instead of block " + std::to_string(original.startBlock) + ", which needed no move");
        const std::vector<unsigned long>& chain = chains[i];
        if (chain.size() != original.chain.size())
            findings.push_back(fileText(original.name) + " has " + std::to_string(chain.size()) +
                               " blocks in the image but " + std::to_string(original.chain.size()) +
                               " in the Xbox 360 dump");
        for (std::size_t n = 0; n < chain.size() && n < original.chain.size(); ++n) {
            if (!original.readFrom[n])
                continue;
            const auto page = firstDifferingPage(image, chain[n], *reference.image, *original.readFrom[n]);
            if (page)
                findings.push_back(fileText(original.name) + ": page " + std::to_string(*page) + " of block " +
                                   std::to_string(chain[n]) + " (block " + std::to_string(n + 1) +
                                   " of its chain) differs from the Xbox 360 dump's block " +
                                   std::to_string(*original.readFrom[n]));
        }
        for (const unsigned long block : original.chain)
            used.set(block);
    }
    for (const auto& chain : chains)
        for (const unsigned long block : chain)
            used.set(block);

    // Outside the files' chains, only marking bad and restoring change a block's place in the table.
    for (unsigned long block = 0; block < reference.table.size(); ++block) {
        const std::uint16_t entryNow = fs.getTableEntry(block);
        const std::uint16_t entryBefore = reference.table[block];
        if (entryNow == entryBefore || used.test(block) || deviceBadBlocks.count(block) != 0 ||
            reference.badBlocks.count(block) != 0)
            continue;
        findings.push_back("the block-table entry of block " + std::to_string(block) + " changed from " +
                           Text::hex(entryBefore, 4) + " to " + Text::hex(entryNow, 4) + ", though no file uses it");
    }
}

} // namespace Velarin
