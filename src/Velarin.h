// The generator: turns an Xbox 360 NAND image into the image for a Halvorn
// chip. It restores every block the console marked bad (remapped data comes
// home from the reserve area), marks bad every block that is bad on the
// Halvorn chip (moving any file data to a free good block) and writes the
// file-system root back. It keeps no state between calls and catches
// nothing: an error leaves at once, and a file system that still owns its
// image deletes it on the way out.
#pragma once

#include "NandFlash.h"
#include "XFlashFileSystem.h"

namespace Velarin {

class Velarin {
public:
    // The steps of a run, in order. An error belongs to the step that was
    // last announced, which tells which dump it concerns.
    enum class Step {
        mountXbox,
        mountDevice,
        restore,
        markBad,
        release,
    };

    // Told of each step as it begins, and of every block that changes.
    class Listener : public XFlashFileSystem::ChangeListener {
    public:
        virtual void stepBegins(Step step) = 0;
    };

    // On entry both pointers hold loaded images; on return `xbox` holds the
    // finished image and `device` the Halvorn image, unchanged.
    virtual void generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device);
    // The same, telling `listener` what happens.
    void generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device, Listener& listener);

private:
    void run(XNandFlashUPtr& xbox, XNandFlashUPtr& device, Listener* listener);
};

} // namespace Velarin
