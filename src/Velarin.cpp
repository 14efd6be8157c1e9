#include "Velarin.h"

#include <set>

namespace Velarin {

void Velarin::generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device)
{
    run(xbox, device, nullptr);
}

void Velarin::generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device, XFlashFileSystem::ChangeListener& listener)
{
    run(xbox, device, &listener);
}

void Velarin::run(XNandFlashUPtr& xbox, XNandFlashUPtr& device, XFlashFileSystem::ChangeListener* listener)
{
    XFlashFileSystemUPtr xboxFileSystem(new XFlashFileSystem(xbox, true));
    XFlashFileSystemUPtr deviceFileSystem(new XFlashFileSystem(device, false));
    xboxFileSystem->setChangeListener(listener);

    // Both loops run over copies, which the changes to the live sets do not
    // disturb. Marking in ascending order decides which replacement each
    // relocated block receives.
    std::set<unsigned long> blocks = xboxFileSystem->getBadBlocks();
    for (unsigned long block : blocks)
        xboxFileSystem->restoreBlock(block);
    blocks = deviceFileSystem->getBadBlocks();
    for (unsigned long block : blocks)
        xboxFileSystem->markBlockBad(block);

    xbox = xboxFileSystem->releaseFlash();
    device = deviceFileSystem->releaseFlash();
}

} // namespace Velarin
