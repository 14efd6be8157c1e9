// Where the files of a dump keep their data, as a mount reads the file
// system: which file's data a block holds, and the pages of that data that
// a read of the chip dropped (a reader that drops a page returns it blank:
// all 0xFF, which passes its EDC check like a page never written, or all
// 0x00, whose bad-block marker 0x00 makes its block read as bad).
//
// A file's data is the blocks of its chain that lie below its size (block n
// of the chain holds bytes from n times a block's 16 KB of data on). Where a
// block of the chain is bad, its data lies in the reserve block standing in
// for it, or nowhere when there is none. A block is written from its page 0
// on, which carries the block's id, type and sequence; later pages may stay
// erased where the file system filled the block only in part. So the one
// page that tells a dropout is page 0: erased while a later page of the same
// block holds data, it was written and lost in reading. A block erased
// whole says nothing: the console lost it itself (a bad block without a
// reserve block, which generating restores erased), or it was never written.
// Page 0 of a bad block without a reserve block that reads all 0x00 while a
// later page holds data (neither all 0xFF nor all 0x00) is a dropout too:
// the console's bad-block mark leaves the page's data bytes 0xFF, so its
// page 0 never reads all 0x00.
#pragma once

#include "NandFlash.h"
#include "RunSteps.h"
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
    // A page of file data that the read dropped, and the byte every one of
    // its bytes reads as: 0xFF or 0x00.
    struct DroppedPage : Page {
        std::uint8_t blank;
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
    // The dropped pages of the files' data, in block order, each block once
    // with the first file in directory order whose data it holds. `fs` is
    // the image's file system, read in full.
    static std::vector<DroppedPage> droppedPages(const XNandFlash& image, const XFlashLayout::FileSystemView& fs);
    // Whether the read dropped page 0 of `block`, a block of a file's data:
    // the byte it then reads as throughout. None for a bad block that a
    // reserve block stands in for, whose own pages hold no data.
    static std::optional<std::uint8_t> droppedFirstPage(const XNandFlash& image,
                                                        const XFlashLayout::FileSystemView& fs,
                                                        XFlashLayout::Block block);

    // "page 3 of block 11 (file "kernel")", or without the file for none.
    static std::string describe(const Page& page);
    // What the read did to `pages`, which holds one at least: "page 0 of
    // block 11 reads erased (all 0xFF) though a later page of its block
    // holds data: the reader dropped it", or a few named then a count.
    static std::string describeDropped(const std::vector<DroppedPage>& pages);
    // The warning for dropped pages of `file`, a few named then a count.
    // `pages` holds one at least.
    static Notice droppedPagesWarning(const RunFile& file, const std::vector<DroppedPage>& pages);
    // Adds the warning for the dropped pages of `image`, read from `file`,
    // to `warnings`; nothing when it has none, or when no root can be read
    // from it (a run then fails on mounting it, or it holds no files).
    static void warnOfDroppedPages(const RunFile& file, const XNandFlash& image, std::vector<Notice>& warnings);
};

} // namespace Velarin
