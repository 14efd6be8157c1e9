// One check of an image before it is flashed, from its paths, shared by
// velarin-cli verify and the tests: load the image, the Halvorn chip's dump
// and, when given, the Xbox 360 dump it was made from, then check the image
// (see ImageCheck). An image that fails the check and was never generated
// at all (the Xbox 360 dump itself, or one with none of the chip's bad
// blocks marked bad) is told as that, with what to run instead; so is an
// image given as its own Xbox 360 dump, which would pass a check against
// itself, and an image and Xbox 360 dump given the other way round, which
// pass the check swapped. Errors of the program's tree become the failure,
// told for the file they concern.
#pragma once

#include "Disk.h"
#include "DumpMerge.h"
#include "ImageCheck.h"
#include "RunOutcome.h"

#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class VerifyRun {
public:
    struct Outcome : RunOutcome {
        // What the check found; none when the image is safe to flash.
        std::vector<ImageCheck::Finding> findings;
        // Why the first path is no image to check, and the command to run
        // instead: a dump that was never generated (generate), or the Xbox
        // 360 dump given in the image's place (verify in the right order).
        std::optional<Notice> notTheImage;
        // What the merge of each dump's reads decided; no pages for a dump of one read.
        DumpMerge::Decisions deviceMerge;
        DumpMerge::Decisions xboxMerge;

        // The merge that left a page unresolved and so failed the run; none when no merge did.
        const DumpMerge::Decisions* unresolvedMerge() const;

        bool safeToFlash() const { return !failure && findings.empty() && !notTheImage; }
    };

    static Outcome run(const std::string& imagePath, const std::string& devicePath,
                       const std::optional<std::string>& xboxPath, Disk& disk = systemDisk());
    // The same with each dump from its reads, merged first when there are
    // several, as generate merges them; one read of the Halvorn dump at
    // least, none of the Xbox 360 dump to check without it.
    static Outcome run(const std::string& imagePath, const std::vector<std::string>& deviceReads,
                       const std::vector<std::string>& xboxReads, Disk& disk = systemDisk());
};

} // namespace Velarin
