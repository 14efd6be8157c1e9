// Generates from a damaged Xbox 360 dump and a Halvorn dump with chosen
// markers. Failures must be errors of the program's tree; a success must
// give an image that mounts in full with exactly the Halvorn chip's bad
// blocks. Generating mounted the dump in full, so only the blocks it
// changed and the root blocks need their EDC checked again.
#include "FuzzInput.h"
#include "PageSpare.h"
#include "Velarin.h"
#include "XFlashFileSystem.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velarin;
    static Fuzzing::Workspace workspace;
    XNandFlashUPtr xbox;
    XNandFlashUPtr device;
    workspace.prepare(data, size, xbox, device);
    std::set<unsigned long> halvornBad;
    for (std::uint32_t block = 0; block < device->getBlockCount(); ++block)
        if (PageSpare::getBadBlockMarker(device->getPage(block, 0)) == PageSpare::badBlockMarker)
            halvornBad.insert(block);
    Fuzzing::ChangedBlocks changed;
    try {
        ::Velarin::Velarin().generate(xbox, device, changed);
    } catch (const Exception&) {
        workspace.restore(xbox, device, changed.blocks);
        return 0;
    }
    XFlashFileSystem result(xbox, false); // throws (and so fails the run) on an invalid marker
    if (result.getBadBlocks() != halvornBad)
        __builtin_trap();
    xbox = result.detachFlash();
    // The root written back may be an edited block of the input.
    std::set<unsigned long> rewritten = changed.blocks;
    for (std::uint32_t block = 0; block < xbox->getBlockCount(); ++block)
        if (PageSpare::getBlockType(xbox->getPage(block, 0)) == PageSpare::rootBlockType)
            rewritten.insert(block);
    for (const unsigned long block : rewritten) {
        if (halvornBad.count(block) != 0)
            continue;
        for (std::uint32_t page = 0; page < xbox->getPagesPerBlock(); ++page)
            if (!PageSpare::hasValidEdc(xbox->getPage(static_cast<std::uint32_t>(block), page)))
                __builtin_trap();
    }
    workspace.restore(xbox, device, changed.blocks);
    return 0;
}
