// Checks the read of damaged dumps, mounts them both ways and works on
// what mounts: every failure must be an error of the program's tree, never
// a crash or a hang.
#include "FuzzInput.h"
#include "PageSpare.h"
#include "XFlashFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velarin;
    static Fuzzing::Workspace workspace;
    XNandFlashUPtr image;
    XNandFlashUPtr device;
    workspace.prepare(data, size, image, device);
    Fuzzing::ChangedBlocks changed;
    Fuzzing::checkedRead(*image);
    try {
        XFlashFileSystem unparsed(image, false);
        image = unparsed.releaseFlash();

        XFlashFileSystem fs(image, true);
        fs.setChangeListener(&changed);
        for (const auto& entry : fs.getDirectoryEntries())
            fs.getChain(entry);
        fs.countReplacementBlocks();
        for (unsigned long block : fs.getBadBlocks())
            fs.restoreBlock(block);
        // Every block whose marker the input set on the Halvorn dump, good or not.
        for (std::uint32_t block = 0; block < device->getBlockCount(); ++block) {
            if (PageSpare::getBadBlockMarker(device->getPage(block, 0)) == PageSpare::goodBlockMarker)
                continue;
            try {
                fs.markBlockBad(block);
            } catch (const Exception&) {
                // Refused marks change nothing; go on with the next.
            }
        }
        image = fs.releaseFlash();
    } catch (const Exception&) {
    }
    workspace.restore(image, device, changed.blocks);
    return 0;
}
