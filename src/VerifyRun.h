// One check of an image before it is flashed, from its paths, shared by
// velarin-cli verify and the tests: load the image, the Halvorn chip's dump
// and, when given, the Xbox 360 dump it was made from, then check the image
// (see ImageCheck). An image that fails the check and was never generated
// at all (the Xbox 360 dump itself, or one with none of the chip's bad
// blocks marked bad) is told as that, with what to run instead; so is an
// image given as its own Xbox 360 dump, which would pass a check against
// itself. Errors of
// the program's tree become the failure, told for the file they concern.
#pragma once

#include "ImageCheck.h"
#include "RunSteps.h"

#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class VerifyRun {
public:
    struct Outcome : RunOutcome {
        // What the check found; none when the image is safe to flash.
        std::vector<ImageCheck::Finding> findings;
        // Why the image was never generated, and the generate command to
        // run instead.
        std::optional<Notice> neverGenerated;

        bool safeToFlash() const { return !failure && findings.empty() && !neverGenerated; }
    };

    static Outcome run(const std::string& imagePath, const std::string& devicePath,
                       const std::optional<std::string>& xboxPath, Disk& disk = systemDisk());
};

} // namespace Velarin
