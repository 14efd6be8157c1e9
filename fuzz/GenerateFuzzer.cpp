// Generates from a damaged Xbox 360 dump and a Halvorn dump with chosen
// markers. Failures must be errors of the program's tree; a success must
// give an image that mounts in full with exactly the Halvorn chip's bad
// blocks.
#include "FuzzInput.h"
#include "PageSpare.h"
#include "Velarin.h"
#include "XFlashFileSystem.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velarin;
    Fuzzing::Edits edits;
    XNandFlashUPtr xbox = Fuzzing::editedImage(data, size, edits);
    XNandFlashUPtr device = Fuzzing::deviceImage(edits);
    std::set<unsigned long> halvornBad;
    for (std::uint32_t block = 0; block < device->getBlockCount(); ++block)
        if (PageSpare::getBadBlockMarker(device->getPage(block, 0)) == PageSpare::badBlockMarker)
            halvornBad.insert(block);
    try {
        ::Velarin::Velarin().generate(xbox, device);
    } catch (const Exception&) {
        return 0;
    }
    XFlashFileSystem result(xbox, true); // throws (and so fails the run) if the result does not mount
    if (result.getBadBlocks() != halvornBad)
        __builtin_trap();
    return 0;
}
