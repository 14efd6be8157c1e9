// Mounting builder-made images in tests while keeping a view of the image
// that the file system owns, so that tests can look at its bytes.
#pragma once

#include "XFlashFileSystem.h"
#include "support/DirectoryEntries.h"
#include "support/ImageBuilder.h"

namespace Velarin {
namespace Testing {

struct Mounted {
    XNandFlash* image; // owned by `fs` until it is released
    XFlashFileSystemUPtr fs;
};

inline Mounted mount(XNandFlashUPtr image, bool parse = true)
{
    XNandFlash* view = image.get();
    XFlashFileSystemUPtr fs(new XFlashFileSystem(image, parse));
    return Mounted{view, fs};
}

inline Mounted mount(const ImageBuilder& builder, bool parse = true)
{
    return mount(builder.build(), parse);
}

// The image a file system hands back on release, as bytes.
inline std::vector<std::uint8_t> releasedBytes(XFlashFileSystem& fs)
{
    XNandFlashUPtr image = fs.releaseFlash();
    return imageBytes(*image);
}

} // namespace Testing
} // namespace Velarin
