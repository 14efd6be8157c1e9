// Mounts damaged dumps both ways and works on what mounts: every failure
// must be an error of the program's tree, never a crash or a hang.
#include "FuzzInput.h"
#include "XFlashFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velarin;
    Fuzzing::Edits edits;
    XNandFlashUPtr image = Fuzzing::editedImage(data, size, edits);
    try {
        XFlashFileSystem unparsed(image, false);
        image = unparsed.releaseFlash();

        XFlashFileSystem fs(image, true);
        for (const auto& entry : fs.getDirectoryEntries())
            fs.getChain(entry);
        fs.countReplacementBlocks();
        for (unsigned long block : fs.getBadBlocks())
            fs.restoreBlock(block);
        for (const auto& marker : edits.deviceMarkers) {
            try {
                fs.markBlockBad(marker.first);
            } catch (const Exception&) {
                // Refused marks change nothing; go on with the next.
            }
        }
        fs.releaseFlash();
    } catch (const Exception&) {
    }
    return 0;
}
