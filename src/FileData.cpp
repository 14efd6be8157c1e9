#include "FileData.h"

#include "Hints.h"
#include "PageSpare.h"
#include "Text.h"

#include <algorithm>

namespace Velarin {

namespace {

using XFlashLayout::Block;

// How many pages a warning names before "and N more".
constexpr std::size_t namedPages = 5;

// --- What the finding tells its user -----------------------------------------

// How a page dropped as `blank` reads: "erased (all 0xFF)" or "all 0x00".
std::string readsAs(std::uint8_t blank)
{
    return blank == 0xFF ? "erased (all 0xFF)" : "all 0x00";
}

const Hint droppedPagesHint = Hint("A block is written from its page 0 on, so such a page was lost in reading: "
                                   "read the NAND again and ") +
                              Hints::checkTwoReads + Hint(".");

// --- The finding --------------------------------------------------------------

bool isBlank(const std::uint8_t* page, std::uint8_t blank)
{
    return XFlashLayout::holdsOnly(page, XNandFlash::rawPageBytes, blank);
}

// Page 0 of `block` reads all `blank` while a later page holds data: it
// reads neither erased nor all `blank`.
bool lostItsFirstPage(const XNandFlash& image, Block block, std::uint8_t blank)
{
    if (!isBlank(image.getPage(block, 0), blank))
        return false;
    for (std::uint32_t page = 1; page < image.getPagesPerBlock(); ++page) {
        const std::uint8_t* later = image.getPage(block, page);
        if (!isBlank(later, 0xFF) && !isBlank(later, blank))
            return true;
    }
    return false;
}

} // namespace

std::uint64_t FileData::blockDataBytes(const XNandFlash& image)
{
    return std::uint64_t{image.getPagesPerBlock()} * PageSpare::pageDataSize;
}

std::optional<Block> FileData::holder(const XFlashLayout::FileSystemView& fs, Block block)
{
    if (fs.scan.badBlocks.count(block) == 0)
        return block;
    const auto remap = fs.scan.remaps.find(block);
    return remap == fs.scan.remaps.end() ? std::nullopt : std::optional<Block>(remap->second);
}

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

std::vector<FileData::DroppedPage> FileData::droppedPages(const XNandFlash& image,
                                                          const XFlashLayout::FileSystemView& fs)
{
    const std::uint64_t dataBytes = blockDataBytes(image);
    std::map<Block, std::string> dataBlocks;
    auto chain = fs.chains.cbegin();
    for (const auto& entry : fs.directory) {
        const std::vector<Block>& blocks = *chain++;
        for (std::size_t n = 0; n < blocks.size() && n * dataBytes < entry.size; ++n)
            dataBlocks.emplace(blocks[n], entry.name);
    }
    std::vector<DroppedPage> pages;
    for (const auto& [block, file] : dataBlocks)
        if (const std::optional<std::uint8_t> blank = droppedFirstPage(image, fs, block))
            pages.push_back(DroppedPage{{{block, 0}, file}, *blank});
    return pages;
}

std::optional<std::uint8_t> FileData::droppedFirstPage(const XNandFlash& image,
                                                       const XFlashLayout::FileSystemView& fs, Block block)
{
    // A bad block's data lies in the reserve block standing in for it,
    // whose page 0 names it and so never reads blank; a bad block without
    // one may be a block whose page 0 was dropped.
    const bool bad = fs.scan.badBlocks.count(block) != 0;
    if (bad && fs.scan.remaps.count(block) != 0)
        return std::nullopt;
    // A page 0 dropped all 0x00 carries the bad-block marker 0x00, so its
    // block reads as bad.
    const std::uint8_t blank = bad ? 0x00 : 0xFF;
    return lostItsFirstPage(image, block, blank) ? std::optional<std::uint8_t>(blank) : std::nullopt;
}

std::string FileData::describe(const Page& page)
{
    return Text::page(page.address.block, page.address.page) +
           (page.file ? " (file \"" + Text::printable(*page.file) + "\")" : std::string());
}

std::string FileData::describeDropped(const std::vector<DroppedPage>& pages)
{
    const std::uint8_t blank = pages.front().blank;
    if (pages.size() == 1)
        return describe(pages.front()) + " reads " + readsAs(blank) +
               " though a later page of its block holds data: the reader dropped it";
    const bool mixed = std::any_of(pages.begin(), pages.end(),
                                   [&](const DroppedPage& page) { return page.blank != blank; });
    // Where some read erased and some all 0x00, each page says which.
    const auto describeOne = [&](const DroppedPage& page) {
        return describe(page) + (mixed ? " " + readsAs(page.blank) : std::string());
    };
    return Text::grouped(pages.size()) + " pages of file data read " +
           (mixed ? readsAs(0xFF) + " or " + readsAs(0x00) : readsAs(blank)) +
           " though a later page of their block holds data, pages the reader dropped: " +
           Text::someOf(pages, namedPages, describeOne);
}

Notice FileData::droppedPagesWarning(const RunFile& file, const std::vector<DroppedPage>& pages)
{
    return notice(file, describeDropped(pages), droppedPagesHint);
}

void FileData::warnOfDroppedPages(const RunFile& file, const XNandFlash& image, std::vector<Notice>& warnings)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true, XFlashLayout::noEdcCheck);
    if (fs.failure)
        return;
    const std::vector<DroppedPage> pages = droppedPages(image, fs);
    if (!pages.empty())
        warnings.push_back(droppedPagesWarning(file, pages));
}

} // namespace Velarin
