// The files of a mounted dump as the console reads them, for extracting:
// each file's bytes and what kept some of them from being read whole.
// SafeFileNames gives the names they are written under.
//
// A file's bytes are the data areas of the pages of its chain, block after
// block and page after page, cut to its size; a bad block's are read from
// the reserve block standing in for it (FileData::holder). Damage never
// stops a read: a page that fails its EDC check or the read check
// (ReadCheck) gives the bytes it holds, a bad block without a reserve block
// gives its own, and a chain that ends, loops or breaks off before the size
// gives what it holds. Each of these is told, for the user to read the chip
// again. A page past the one that holds the file's last byte may read
// erased: the file system may leave a block's end unwritten.
#pragma once

#include "FileData.h"
#include "ReadCheck.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class FileExtraction {
public:
    // What kept a file from being read whole, each in chain order.
    struct Damage {
        std::vector<XFlashLayout::PageAddress> failingEdc;
        // What the read check finds on the file's data (ReadCheck::ofFile),
        // but its short chain, told below.
        std::vector<ReadCheck::Damage> read;
        // How the chain ends before the file's size: "ends at block 31,
        // holding 16,384 bytes of its 20,000".
        std::optional<std::string> shortChain;

        bool any() const;
    };
    struct File {
        std::vector<std::uint8_t> bytes;
        // The blocks of the chain that the bytes came from.
        std::size_t blocks = 0;
        Damage damage;
    };

    // The file of `record`, from `image` mounted as `fs`.
    static File read(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                     const XFlashLayout::FileRecord& record);
    // "page 1 of block 30 fails its EDC check; its chain ends at block 30,
    // holding 16,384 bytes of its 20,000": each kind of damage with a few
    // of its places, pages that fail their check first, as the likeliest
    // to be read whole another time.
    static std::string describe(const Damage& damage);

    // The pages of the root block that a mount reads (the block table and
    // the directory) that fail their EDC check, and those that read erased:
    // every page of a root is written, so such a page was dropped in reading.
    // Where either lies, a file's name, size or chain may be misread.
    struct RootDamage {
        std::vector<XFlashLayout::PageAddress> failingEdc;
        std::vector<XFlashLayout::PageAddress> erased;

        bool any() const;
    };
    static RootDamage damagedRoot(const XNandFlash& image, const XFlashLayout::FileSystemView& fs);
    // "the root block, which holds the block table and the directory, is
    // damaged: page 3 of block 1 reads erased (all 0xFF); …".
    static std::string describe(const RootDamage& damage);
};

} // namespace Velarin
