#include "XboxReference.h"

#include "PageSpare.h"

namespace Velarin {

namespace {

using XFlashLayout::Block;

const char* const sourceFile = ".\\src\\XboxReference";

} // namespace

// The mount that makes a reference meaningful checks the EDC of the dump itself.
XboxReference::XboxReference(const XNandFlash& xbox)
    : XboxReference(xbox, XFlashLayout::readFileSystem(xbox, true, XFlashLayout::noEdcCheck))
{
}

XboxReference::XboxReference(const XNandFlash& xbox, const XFlashLayout::FileSystemView& view)
{
    rootBlock = view.scan.rootBlock.value_or(0);
    rootSequence = view.scan.rootSequence;
    badBlocks = view.scan.badBlocks;
    table = view.table;
    for (Block block = 0; block < table.size(); ++block)
        if (badBlocks.count(block) == 0)
            undoneSources[block] = block;
    // A remap counts only while its home block is bad; its reserve block
    // then gives its data back and reads erased.
    for (const auto& [home, reserve] : view.scan.remaps)
        if (badBlocks.count(home) != 0) {
            undoneSources[home] = reserve;
            undoneSources[reserve].reset();
        }
    for (Block block = 0; block < table.size(); ++block)
        undoneTypes[block] = PageSpare::getBlockType(undoneSources[block] ? xbox.getPage(*undoneSources[block], 0)
                                                                          : XFlashLayout::erasedPage());
    // Kept as this mount read them, before generating moves a file off a
    // block bad on the chip.
    files = view.files;
    pages = PageDigests::digests(xbox);
}

XboxReference XboxReference::ofMountableDump(const XNandFlash& xbox)
{
    return XboxReference(xbox, XFlashLayout::readFileSystemOrThrow(xbox, true, sourceFile, __LINE__));
}

} // namespace Velarin
