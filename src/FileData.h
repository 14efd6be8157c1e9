// Where the files of a dump keep their data, as a mount reads the file
// system: which file's data a block holds, and which block of the dump
// holds the data of a block of a file's chain.
//
// A file's data is the blocks of its chain that lie below its size (block n
// of the chain holds bytes from n times a block's 16 KB of data on). Where a
// block of the chain is bad, its data lies in the reserve block standing in
// for it, or nowhere when there is none.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class FileData {
public:
    struct Page {
        XFlashLayout::PageAddress address;
        // The name bytes of the file whose data the page's block holds;
        // empty for a block of no file.
        std::optional<std::string> file;
    };

    // The bytes of file data one block of `image` holds: the data areas of its pages.
    static std::uint64_t blockDataBytes(const XNandFlash& image);
    // The block of the dump that holds the data of `block` of a file's
    // chain: the block itself while it is good, the reserve block standing
    // in for it when it is bad, none when no block does.
    static std::optional<XFlashLayout::Block> holder(const XFlashLayout::FileSystemView& fs,
                                                     XFlashLayout::Block block);
    // Each block of the dump that holds a block of some file's chain (for a
    // bad block, the reserve block standing in for it), with the first file
    // in directory order whose chain it is in, below the file's size or past it.
    static std::map<XFlashLayout::Block, std::string> owners(const XFlashLayout::FileSystemView& fs);
    // "page 3 of block 11 (file "kernel")", or without the file for none.
    static std::string describe(const Page& page);
};

} // namespace Velarin
