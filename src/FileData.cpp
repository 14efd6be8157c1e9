#include "FileData.h"

#include "PageSpare.h"
#include "Text.h"

namespace Velarin {

using XFlashLayout::Block;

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
    for (const XFlashLayout::FileRecord& file : fs.files)
        for (const Block block : file.chain)
            if (const auto data = holder(fs, block))
                owners.emplace(*data, file.entry.name);
    return owners;
}

std::string FileData::describe(const Page& page)
{
    return Text::page(page.address.block, page.address.page) +
           (page.file ? " (file \"" + Text::printable(*page.file) + "\")" : std::string());
}

} // namespace Velarin
