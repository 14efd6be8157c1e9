#include "Velarin.h"

#include <set>

namespace Velarin {

void Velarin::generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device)
{
    run(xbox, device, nullptr);
}

void Velarin::generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device, Listener& listener)
{
    run(xbox, device, &listener);
}

void Velarin::run(XNandFlashUPtr& xbox, XNandFlashUPtr& device, Listener* listener)
{
    const auto announce = [listener](Step step) {
        if (listener != nullptr)
            listener->stepBegins(step);
    };

    announce(Step::mountXbox);
    XFlashFileSystemUPtr xboxFileSystem(new XFlashFileSystem(xbox, true));
    announce(Step::mountDevice);
    XFlashFileSystemUPtr deviceFileSystem(new XFlashFileSystem(device, false));
    xboxFileSystem->setChangeListener(listener);

    // Both loops run over copies, which the changes to the live sets do not
    // disturb. Marking in ascending order decides which replacement each
    // relocated block receives.
    announce(Step::restore);
    std::set<unsigned long> blocks = xboxFileSystem->getBadBlocks();
    for (unsigned long block : blocks)
        xboxFileSystem->restoreBlock(block);
    announce(Step::markBad);
    blocks = deviceFileSystem->getBadBlocks();
    for (unsigned long block : blocks)
        xboxFileSystem->markBlockBad(block);

    announce(Step::release);
    xbox = xboxFileSystem->releaseFlash();
    device = deviceFileSystem->releaseFlash();
}

} // namespace Velarin
