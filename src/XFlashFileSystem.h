// The Xbox 360 NAND flash file system laid over one XNandFlash image, built
// on the on-flash format that XFlashLayout reads.
//
// Mounting (the constructor) takes the image over from the caller and finds
// the bad blocks, the root block (the good block of type 0x30 with the
// highest sequence number) and the reserve-area remaps; a full mount also
// checks the EDC of every page of every good block and reads the block table
// and the root directory. Marking and restoring bad blocks change data pages
// in the image at once; block-table and directory changes stay in memory
// until releaseFlash writes the root back in place and hands the image back.
//
// Every operation that changes state checks all its preconditions first and
// throws before changing anything. Destroying a file system that still owns
// its image deletes the image and writes nothing.
#pragma once

#include "NandFlash.h"
#include "UniquePtr.h"
#include "XFlashLayout.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Velarin {

class XFlashFileSystem {
public:
    // One file of the root directory, as read from its 32-byte record.
    using DirectoryEntry = XFlashLayout::DirectoryEntry;

    // Told of every change to the image's blocks as it happens, for reports.
    class ChangeListener {
    public:
        virtual ~ChangeListener();
        // `reserve` is the reserve block whose data came home, or empty when
        // the block was only erased.
        virtual void blockRestored(unsigned long block, std::optional<unsigned long> reserve) = 0;
        virtual void blockRelocated(const DirectoryEntry& owner, unsigned long from, unsigned long to) = 0;
        virtual void blockMarkedBad(unsigned long block) = 0;
        // The root was written back into `block` with `sequence`; only a
        // report that names the root needs to hear of it.
        virtual void rootWritten(unsigned long block, std::uint32_t sequence);
    };

    // Takes the image out of `flash`, leaving it empty, and mounts it: in full
    // when `parse` is true, only the bad-block scan when it is false. On
    // failure the image is deleted with the partly built file system.
    XFlashFileSystem(XNandFlashUPtr& flash, bool parse);
    XFlashFileSystem(const XFlashFileSystem&) = delete;
    XFlashFileSystem& operator=(const XFlashFileSystem&) = delete;
    virtual ~XFlashFileSystem();

    virtual std::set<unsigned long> getBadBlocks() const;
    // Home block to the reserve block that holds its data.
    virtual std::map<unsigned long, unsigned long> getRemappedBlocks() const;
    // 0 when the file system was mounted without parsing.
    virtual unsigned long getRootBlock() const;
    virtual std::list<DirectoryEntry> getDirectoryEntries() const;
    // Declares the block bad: file data in it moves to the lowest free good
    // block of type 0 (never block 0) and the file's chain follows; then the
    // block is erased and pages 0 and 1 get an all-zero spare.
    virtual void markBlockBad(unsigned long block);
    virtual bool isBlockBad(unsigned long block) const;
    // Writes the block table and directory back into the root block (same
    // block, same sequence number) and hands the image back. A file system
    // mounted without parsing has no root and writes nothing.
    virtual XNandFlashUPtr releaseFlash();
    // Undoes a bad mark: remapped data comes home from its reserve block,
    // which is erased; a block without a remap is erased.
    virtual void restoreBlock(unsigned long block);

    std::uint32_t getRootSequence() const;
    // The blocks of the file's chain in order, as far as it is well formed.
    std::vector<unsigned long> getChain(const DirectoryEntry& entry) const;
    // How many blocks could still take the data of a block marked bad.
    unsigned long countReplacementBlocks() const;
    // The blocks that could still take the data of a block marked bad, in
    // the order they are taken.
    std::vector<unsigned long> getReplacementBlocks() const;
    // True when the block table gives the block to a file (neither free nor reserved).
    bool isAllocated(unsigned long block) const;
    void setChangeListener(ChangeListener* listener);

private:
    using Directory = std::list<DirectoryEntry>;
    using Block = XFlashLayout::Block;

    // Where a block sits in the directory's chains.
    struct Ownership {
        Directory::iterator owner;
        std::optional<Block> predecessor; // empty when the block starts the chain
    };

    // `block`; throws InvalidArgumentException when it is not below the block count.
    Block checkedBlock(Block block) const;

    Block findFreeBlock() const;
    bool qualifiesAsReplacement(Block block) const;
    std::optional<Ownership> findOwner(Block block);
    void freeBlock(Block block);
    void moveBlock(Block source, Block destination);
    void writeBadBlockMark(Block block);

    void writeRoot();
    void writeBlockTable();
    void writeDirectory();
    void writeRootPage(std::uint32_t page, std::uint8_t* buffer);

    bool hasRoot() const;

    XNandFlashUPtr flash;
    Block rootBlock; // 0 when there is none
    std::uint32_t rootSequence;
    XFlashLayout::BlockTable blockTable;
    Directory directory;
    std::set<Block> badBlocks;
    std::map<Block, Block> remappedBlocks; // home block to the reserve block holding its data
    ChangeListener* listener;
};

using XFlashFileSystemUPtr = UniquePtr<XFlashFileSystem>;

} // namespace Velarin
