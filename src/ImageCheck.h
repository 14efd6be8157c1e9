// The check of an image before it is flashed. On its own it proves that the
// image mounts in full (every good page passes its EDC check), that its bad
// blocks are exactly the Halvorn chip's, and that neither the root nor any
// file's chain uses a block that is bad on the chip. Given the Xbox 360 dump
// the image was made from, it also proves that the root is the same block
// with the same sequence number, that every file holds, block by block along
// its chain, the data the console reads from that dump, that the directory
// changed only in start blocks that a relocation had to move, and that the
// block table changed, outside the files' chains, only for blocks marked
// bad or restored.
//
// Each finding is a sentence naming the block, page or file concerned. The
// check reads and never changes an image.
#pragma once

#include "NandFlash.h"
#include "XFlashFileSystem.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Velarin {

class ImageCheck {
public:
    // The Xbox 360 dump as the console reads it, to compare an image with.
    class Reference {
    public:
        // Mounts the dump in full and keeps it; the errors of the mount leave
        // and `xbox` ends empty then.
        explicit Reference(XNandFlashUPtr& xbox);

    private:
        friend class ImageCheck;

        struct File {
            std::string name;
            std::uint16_t startBlock;
            std::uint32_t size;
            std::uint32_t timestamp;
            std::vector<unsigned long> chain;
            // Where the console reads each block of the chain: the block, its
            // reserve block, or nowhere for a bad block without a remap.
            std::vector<std::optional<unsigned long>> readFrom;
        };

        XNandFlashUPtr image;
        unsigned long rootBlock;
        std::uint32_t rootSequence;
        std::vector<File> files;
        std::array<std::uint16_t, XNandFlash::blocks> table;
        std::set<unsigned long> badBlocks;
    };

    // The bad blocks of the Halvorn chip's dump; the errors of its mount
    // leave and `device` ends empty then.
    static std::set<unsigned long> readBadBlocks(XNandFlashUPtr& device);

    // Checks `image` against the chip's bad blocks and, when given, the dump
    // it was made from. The image goes back into its pointer unchanged,
    // unless it does not mount in full: that is a finding, and the image is
    // then deleted with the failed mount.
    static std::vector<std::string> run(XNandFlashUPtr& image, const std::set<unsigned long>& deviceBadBlocks,
                                        const Reference* reference);

private:
    static void compareWithReference(const XNandFlash& image, const XFlashFileSystem& fs,
                                     const std::vector<std::vector<unsigned long>>& chains,
                                     const std::set<unsigned long>& deviceBadBlocks, const Reference& reference,
                                     std::vector<std::string>& findings);
};

} // namespace Velarin
