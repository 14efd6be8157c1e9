// The files of a mounted dump as the console reads them, for extracting:
// each file's bytes, what kept some of them from being read whole, and a
// name for each that is safe to write in a folder on any system.
//
// A file's bytes are the data areas of the pages of its chain, block after
// block and page after page, cut to its size; a bad block's are read from
// the reserve block standing in for it (FileData::holder). Damage never
// stops a read: a page that fails its EDC check or reads erased gives the
// bytes it holds, a bad block without a reserve block gives its own, and a
// chain that ends, loops or leaves the chip before the size gives what it
// holds. Each of these is told, for the user to read the chip again.
#pragma once

#include "FileData.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Velarin {

class FileExtraction {
public:
    struct File {
        std::vector<std::uint8_t> bytes;
        // The blocks of the chain that the bytes came from.
        std::size_t blocks = 0;
        // What was not read whole: "page 3 of block 11 (file "a") fails its
        // EDC check", and how a chain that is too short ends.
        std::vector<std::string> damage;
    };

    // The file of `entry`, whose chain is `chain`, from `image` mounted as `fs`.
    static File read(const XNandFlash& image, const XFlashLayout::FileSystemView& fs,
                     const XFlashLayout::DirectoryEntry& entry, const std::vector<XFlashLayout::Block>& chain);

    // A name for each file of `directory`, in its order, that is safe to
    // write in a folder: never a path, never a name Windows refuses, and
    // no two alike even where case does not count. A name holding only
    // letters, digits and ". _-" and none of those faults stays as it is;
    // any other byte, and '%', becomes "%XX" (its hexadecimal value), and a
    // fault of the whole name has its first or last character so written.
    // The names on flash never hold '%', so a safe name undoes to one name;
    // a name the directory holds twice gets "~2", "~3" and on, '~' being
    // escaped everywhere else.
    static std::vector<std::string> safeNames(const std::list<XFlashLayout::DirectoryEntry>& directory);
};

} // namespace Velarin
