#include "FileExtraction.h"

#include "PageSpare.h"
#include "Text.h"

#include <algorithm>

namespace Velarin {

namespace {

using XFlashLayout::Block;

// --- What the extraction tells its user ---------------------------------------

// How many places of one kind of damage are named before "and N more".
constexpr std::size_t namedPlaces = 5;

std::string numbers(const std::vector<Block>& blocks)
{
    return Text::someOf(blocks, namedPlaces, [](Block block) { return std::to_string(block); });
}

// `pages` and what each does, `one` said of one page ("fails its EDC
// check") and `many` of several: "page 1 of block 30 fails its EDC check",
// "3 pages of block 30 fail their EDC check: pages 1, 4, 9", or "3 pages of
// blocks 30, 31 fail their EDC check: page 1 of block 30, …"; the blocks
// come first, so that no block hides behind the count.
std::string pagesThat(const std::vector<XFlashLayout::PageAddress>& pages, const char* one, const char* many)
{
    if (pages.size() == 1)
        return Text::page(pages.front().block, pages.front().page) + " " + one;
    std::vector<Block> blocks;
    for (const XFlashLayout::PageAddress& page : pages)
        if (blocks.empty() || blocks.back() != page.block)
            blocks.push_back(page.block);
    const std::string head = Text::grouped(pages.size()) + " pages of ";
    if (blocks.size() == 1)
        return head + Text::block(blocks.front()) + " " + many + ": pages " +
               Text::someOf(pages, namedPlaces, [](const auto& page) { return std::to_string(page.page); });
    return head + "blocks " + numbers(blocks) + " " + many + ": " +
           Text::someOf(pages, namedPlaces, [](const auto& page) { return Text::page(page.block, page.page); });
}

std::string failingEdc(const std::vector<XFlashLayout::PageAddress>& pages)
{
    return pagesThat(pages, "fails its EDC check", "fail their EDC check");
}

// The kinds of damage one warning tells, "a; b".
std::string allOf(const std::vector<std::string>& kinds)
{
    return Text::someOf(kinds, kinds.size(), [](const std::string& kind) { return kind; }, "; ");
}

// How the chain of `entry` ends before its size, with the `held` bytes it holds.
std::string shortChain(const XFlashLayout::DirectoryEntry& entry, const std::vector<Block>& chain,
                       const XFlashLayout::BlockTable& table, std::uint64_t held)
{
    std::string how;
    if (chain.empty())
        how = "holds no block: its start block, " + std::to_string(entry.startBlock) + ", lies outside the chip";
    else if (const std::uint16_t next = table[chain.back()]; next == XFlashLayout::endOfChain)
        how = "ends at " + Text::block(chain.back());
    else if (std::find(chain.begin(), chain.end(), next) != chain.end())
        how = "loops back from " + Text::block(chain.back()) + " to " + Text::block(next);
    else
        how = "breaks off at " + Text::block(chain.back()) + ", whose table entry " + Text::hex(next, 4) +
              " names no block";
    return "its chain " + how + ", holding " + Text::counted(held, "byte", "bytes") + " of its " +
           Text::grouped(entry.size);
}

} // namespace

bool FileExtraction::Damage::any() const
{
    return !failingEdc.empty() || !read.empty() || shortChain;
}

FileExtraction::File FileExtraction::read(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                                          const XFlashLayout::FileRecord& record)
{
    const XFlashLayout::DirectoryEntry& entry = record.entry;
    const std::vector<Block>& chain = record.chain;
    File file;
    for (const ReadCheck::Damage& place : ReadCheck::ofFile(image, fs, entry, chain))
        if (place.kind != ReadCheck::Damage::Kind::shortChain)
            file.damage.read.push_back(place);
    for (const Block block : chain) {
        if (file.bytes.size() >= entry.size)
            break;
        const std::optional<Block> holder = FileData::holder(fs, block);
        const Block read = holder.value_or(block);
        ++file.blocks;
        for (std::uint32_t page = 0; page < image.getPagesPerBlock() && file.bytes.size() < entry.size; ++page) {
            const std::uint8_t* bytes = image.getPage(read, page);
            // A bad block's own pages need not pass: the console no longer reads them.
            if (holder && !PageSpare::hasValidEdc(bytes))
                file.damage.failingEdc.push_back({read, page});
            const std::size_t taken =
                std::min<std::uint64_t>(PageSpare::pageDataSize, entry.size - file.bytes.size());
            file.bytes.insert(file.bytes.end(), bytes, bytes + taken);
        }
    }
    if (file.bytes.size() < entry.size)
        file.damage.shortChain = shortChain(entry, chain, fs.table, file.bytes.size());
    return file;
}

std::string FileExtraction::describe(const Damage& damage)
{
    std::vector<std::string> kinds;
    if (!damage.failingEdc.empty())
        kinds.push_back(failingEdc(damage.failingEdc));
    if (!damage.read.empty())
        kinds.push_back(ReadCheck::describe(damage.read, namedPlaces, false));
    if (damage.shortChain)
        kinds.push_back(*damage.shortChain);
    return allOf(kinds);
}

bool FileExtraction::RootDamage::any() const
{
    return !failingEdc.empty() || !erased.empty();
}

FileExtraction::RootDamage FileExtraction::damagedRoot(const XNandFlash& image, const XFlashLayout::FileSystemView& fs)
{
    // The table's entries fill the even pages from page 0 on; the directory
    // takes every odd page.
    const std::uint32_t tableEnd = 2 * XNandFlash::blocks / XFlashLayout::tableEntriesPerPage;
    const Block root = *fs.scan.rootBlock;
    RootDamage damage;
    for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page) {
        const std::uint8_t* bytes = image.getPage(root, page);
        if (page % 2 == 0 && page >= tableEnd)
            continue;
        if (!PageSpare::hasValidEdc(bytes))
            damage.failingEdc.push_back({root, page});
        else if (XFlashLayout::holdsOnly(bytes, image.getPageSize(), 0xFF))
            damage.erased.push_back({root, page});
    }
    return damage;
}

std::string FileExtraction::describe(const RootDamage& damage)
{
    std::vector<std::string> kinds;
    if (!damage.failingEdc.empty())
        kinds.push_back(failingEdc(damage.failingEdc));
    if (!damage.erased.empty())
        kinds.push_back(pagesThat(damage.erased, "reads erased (all 0xFF)", "read erased (all 0xFF)"));
    return "the root block, which holds the block table and the directory, is damaged: " +
           allOf(kinds) +
           "; the files' names, sizes and chains may be misread";
}

} // namespace Velarin
