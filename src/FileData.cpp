#include "FileData.h"

#include "Hints.h"
#include "PageSpare.h"
#include "PageDigests.h"
#include "Text.h"

#include <cstring>

namespace Velarin {

namespace {

using XFlashLayout::Block;

// How many pages a warning names before "and N more".
constexpr std::size_t namedPages = 5;

// --- What the finding tells its user -----------------------------------------

std::string droppedPagesReason(const std::vector<FileData::Page>& pages)
{
    if (pages.size() == 1)
        return FileData::describe(pages.front()) +
               " reads erased (all 0xFF) though a later page of its block holds data: the reader dropped it";
    return Text::grouped(pages.size()) +
           " pages of file data read erased (all 0xFF) though a later page of their block holds data, pages the "
           "reader dropped: " +
           Text::someOf(pages, namedPages, FileData::describe);
}

const Hint droppedPagesHint = Hint("A block is written from its page 0 on, so such a page was lost in reading: "
                                   "read the NAND again and ") +
                              Hints::checkTwoReads + Hint(".");

// --- The finding --------------------------------------------------------------

// The block of the dump that holds the data of `block` of a file's chain:
// the block itself while it is good, the reserve block standing in for it
// when it is bad, none when no block does.
std::optional<Block> holder(const XFlashLayout::FileSystemView& fs, Block block)
{
    if (fs.scan.badBlocks.count(block) == 0)
        return block;
    const auto remap = fs.scan.remaps.find(block);
    return remap == fs.scan.remaps.end() ? std::nullopt : std::optional<Block>(remap->second);
}

bool isErased(const std::uint8_t* page)
{
    return std::memcmp(page, PageDigests::erasedPage(), XNandFlash::rawPageBytes) == 0;
}

// Page 0 of `block` is erased while a later page holds data.
bool lostItsFirstPage(const XNandFlash& image, Block block)
{
    if (!isErased(image.getPage(block, 0)))
        return false;
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); ++page)
        if (!isErased(image.getPage(block, page)))
            return true;
    return false;
}

} // namespace

std::map<Block, std::string> FileData::owners(const XFlashLayout::FileSystemView& fs)
{
    std::map<Block, std::string> owners;
    auto chain = fs.chains.cbegin();
    for (const auto& entry : fs.directory)
        for (const Block block : *chain++)
            if (const auto data = holder(fs, block))
                owners.emplace(*data, entry.name);
    return owners;
}

std::vector<FileData::Page> FileData::droppedPages(const XNandFlash& image, const XFlashLayout::FileSystemView& fs)
{
    const std::uint64_t blockDataBytes = std::uint64_t{image.getPagesPerBlock()} * PageSpare::pageDataSize;
    std::map<Block, std::string> dataBlocks;
    auto chain = fs.chains.cbegin();
    for (const auto& entry : fs.directory) {
        const std::vector<Block>& blocks = *chain++;
        // A bad block's data lies in the reserve block standing in for it,
        // whose page 0 names it and so never reads erased.
        for (std::size_t n = 0; n < blocks.size() && n * blockDataBytes < entry.size; ++n)
            if (fs.scan.badBlocks.count(blocks[n]) == 0)
                dataBlocks.emplace(blocks[n], entry.name);
    }
    std::vector<Page> pages;
    for (const auto& [block, file] : dataBlocks)
        if (lostItsFirstPage(image, block))
            pages.push_back(Page{{block, 0}, file});
    return pages;
}

std::string FileData::describe(const Page& page)
{
    return Text::page(page.address.block, page.address.page) +
           (page.file ? " (file \"" + Text::printable(*page.file) + "\")" : std::string());
}

Notice FileData::droppedPagesWarning(const RunFile& file, const std::vector<Page>& pages)
{
    return notice(file, droppedPagesReason(pages), droppedPagesHint);
}

void FileData::warnOfDroppedPages(const RunFile& file, const XNandFlash& image, std::vector<Notice>& warnings)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true, XFlashLayout::noEdcCheck);
    if (fs.failure)
        return;
    const std::vector<Page> pages = droppedPages(image, fs);
    if (!pages.empty())
        warnings.push_back(droppedPagesWarning(file, pages));
}

} // namespace Velarin
