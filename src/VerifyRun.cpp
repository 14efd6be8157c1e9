#include "VerifyRun.h"

#include "CliCommand.h"
#include "DeviceDump.h"
#include "MergeRun.h"
#include "ReadCheck.h"
#include "RunSteps.h"
#include "Text.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <set>
#include <utility>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\VerifyRun";

// --- What verify tells its user ----------------------------------------------

std::string wrongWayRoundReason(const std::string& devicePath)
{
    return "holds no file system, but the Halvorn dump '" + devicePath + "' does: the two are the wrong way round";
}
const char* const wrongWayRoundHint = "Swap the first two paths: velarin-cli verify IMAGE HALVORN_DUMP [XBOX_DUMP].";

std::string imageTwiceReason(const std::string& imagePath)
{
    return "is the same file as the image '" + imagePath + "'";
}
const char* const imageTwiceHint = "Give the dump read from the Halvorn chip as the second path: an image checked "
                                   "against its own bad blocks proves nothing.";

std::string isTheXboxDumpReason()
{
    return std::string("is the ") + Role::xbox + " itself, not an image generated from it";
}

std::string noBadBlockMarkedReason(std::size_t deviceBadBlocks)
{
    return "was never generated: none of the Halvorn chip's " +
           Text::counted(deviceBadBlocks, "bad block is", "bad blocks is") + " marked bad in it";
}

std::string swappedReason(const std::string& xboxPath)
{
    return std::string("is an Xbox 360 dump, and the ") + Role::xbox + " '" + xboxPath +
           "' an image generated from it: the two paths look swapped";
}

std::string swappedHint(const std::string& imagePath, const std::string& devicePath, const std::string& xboxPath)
{
    return "Give the image first and the Xbox 360 dump last: " +
           cliCommand("verify", {xboxPath, devicePath, imagePath});
}

std::string runGenerateHint(const std::string& xboxPath, const std::string& devicePath)
{
    return "Run generate first and verify what it writes: " +
           cliCommand("generate", {xboxPath, devicePath, "halvorn-image.bin"});
}

// --- The steps ---------------------------------------------------------------

// Why an image that failed its check was never generated at all: it is the
// Xbox 360 dump itself, or none of the chip's bad blocks is marked bad in it.
std::optional<std::string> whyNeverGenerated(const XNandFlash& image,
                                             const std::set<XFlashLayout::Block>& deviceBadBlocks, bool isTheXboxDump)
{
    if (isTheXboxDump)
        return isTheXboxDumpReason();
    if (deviceBadBlocks.empty())
        return std::nullopt;
    const std::set<XFlashLayout::Block> imageBadBlocks = XFlashLayout::markedBadBlocks(image);
    for (const XFlashLayout::Block block : deviceBadBlocks)
        if (imageBadBlocks.count(block) != 0)
            return std::nullopt;
    return noBadBlockMarkedReason(deviceBadBlocks.size());
}

// True when the image and the Xbox 360 dump were given the other way round:
// the check that failed passes with the two swapped.
bool givenSwapped(const XNandFlash& image, const XNandFlash& xbox, const std::set<XFlashLayout::Block>& deviceBadBlocks)
{
    try {
        const XboxReference reference = XboxReference::ofMountableDump(image);
        return ImageCheck::run(xbox, deviceBadBlocks, &reference).empty();
    } catch (const Exception&) {
        // The image does not mount as a console's dump.
        return false;
    }
}

// A finding of the read check, in `file`.
ImageCheck::Finding damageFinding(const RunFile& file, const ReadCheck::Damage& damage)
{
    ImageCheck::Finding finding{ImageCheck::Finding::Kind::damagedRead,
                                file.role + ": " + ReadCheck::describe(damage), damage.place.block, std::nullopt,
                                damage.file.value_or(std::string())};
    if (damage.atPage())
        finding.page = damage.place.page;
    return finding;
}

} // namespace

VerifyRun::Outcome VerifyRun::run(const std::string& imagePath, const std::string& devicePath,
                                  const std::optional<std::string>& xboxPath, Disk& disk)
{
    return run(imagePath, std::vector<std::string>{devicePath},
               xboxPath ? std::vector<std::string>{*xboxPath} : std::vector<std::string>(), disk);
}

const DumpMerge::Decisions* VerifyRun::Outcome::unresolvedMerge() const
{
    return !deviceMerge.resolved() ? &deviceMerge : !xboxMerge.resolved() ? &xboxMerge : nullptr;
}

namespace {

// One run of verify, as a sequence of steps. Each step returns false when
// the run ends there, with its failure or its findings in the outcome.
class Verification {
public:
    Verification(const std::string& imagePath, const std::vector<std::string>& deviceReads,
                 const std::vector<std::string>& xboxReads, Disk& disk)
        : imagePath(imagePath), deviceReads(deviceReads), xboxReads(xboxReads), disk(disk),
          imageFile{Role::image, imagePath}, deviceFile(MergeRun::dumpFile(Role::device, deviceReads)),
          devicePath(deviceReads.front())
    {
    }

    VerifyRun::Outcome run()
    {
        if (refuseTheImageAsARead() && loadTheImage() && loadTheDevice() && loadTheXbox() && checkTheRead() &&
            checkTheImage())
            tellWhatTheImageIs();
        return std::move(outcome);
    }

private:
    bool refuseTheImageAsARead();
    bool loadTheImage();
    bool loadTheDevice();
    bool loadTheXbox();
    bool checkTheRead();
    bool checkTheImage();
    void tellWhatTheImageIs();

    bool fail(Failure failure)
    {
        outcome.failure = std::move(failure);
        return false;
    }
    const XboxReference* referenceOrNone() const { return reference ? &*reference : nullptr; }

    const std::string& imagePath;
    const std::vector<std::string>& deviceReads;
    const std::vector<std::string>& xboxReads;
    Disk& disk;
    const RunFile imageFile;
    const RunFile deviceFile;
    const std::string& devicePath;
    VerifyRun::Outcome outcome;

    XNandFlashUPtr image;
    XNandFlashUPtr device;
    std::set<XFlashLayout::Block> deviceBadBlocks;
    XNandFlashUPtr xbox;
    bool isTheXboxDump = false;
    std::optional<XboxReference> reference;
    std::vector<ImageCheck::Finding> readFindings;
    // An image given as its own Xbox 360 dump passes a check against
    // itself, which proves nothing.
    bool givenAsItsDump = false;
};

bool Verification::refuseTheImageAsARead()
{
    for (const RunFile& read : MergeRun::readFiles(Role::device, deviceReads))
        if (namesOneFile(imagePath, read.path, disk))
            return fail(misuse(read, imageTwiceReason(imagePath), imageTwiceHint));
    return true;
}

bool Verification::loadTheImage()
{
    return attempt(outcome.failure, imageFile, [&] { image = loadDump(imageFile, outcome.warnings, disk); });
}

// Loads the Halvorn dump, merged from its reads, refuses it where it looks
// to have been given in place of the image, and reads its bad blocks.
bool Verification::loadTheDevice()
{
    device =
        MergeRun::loadMergedDump(Role::device, ReadOption::device, deviceReads, outcome.deviceMerge, outcome, disk);
    if (device.get() == nullptr)
        return false;
    if (XFlashLayout::holdsRoot(*device) && !XFlashLayout::holdsRoot(*image))
        return fail(refusal(sourceFile, __LINE__, imageFile, wrongWayRoundReason(devicePath), wrongWayRoundHint));
    return attempt(outcome.failure, deviceFile, [&] { requireReadable(*device, false); }) &&
           attempt(outcome.failure, deviceFile, [&] { deviceBadBlocks = ImageCheck::readBadBlocks(*device); });
}

// Loads the Xbox 360 dump, merged from its reads, where it is given.
bool Verification::loadTheXbox()
{
    if (xboxReads.empty())
        return true;
    xbox = MergeRun::loadMergedDump(Role::xbox, ReadOption::xbox, xboxReads, outcome.xboxMerge, outcome, disk);
    if (xbox.get() == nullptr)
        return false;
    if (sameBytes(*device, *xbox))
        outcome.warnings.push_back(deviceIsTheXboxDumpWarning(devicePath));
    isTheXboxDump = sameBytes(*image, *xbox);
    return true;
}

// An image made from a damaged read is never safe, however well it matches
// that read: the dump tells the damage where it is given, else the image's
// own file system, which keeps the marks of the read. The places go among
// the findings; a dump with no root but one whose page 0 was dropped is
// told as that alone. The check's reference is taken from a dump that
// mounts.
bool Verification::checkTheRead()
{
    const RunFile readFile = xbox.get() != nullptr ? MergeRun::dumpFile(Role::xbox, xboxReads) : imageFile;
    for (const ReadCheck::Damage& place : ReadCheck::ofDump(xbox.get() != nullptr ? *xbox : *image))
        readFindings.push_back(damageFinding(readFile, place));
    if (xbox.get() == nullptr)
        return true;
    if (!readFindings.empty() && XFlashLayout::readFileSystem(*xbox, true, XFlashLayout::noEdcCheck).failure) {
        outcome.findings = std::move(readFindings);
        return false;
    }
    return attempt(outcome.failure, readFile, [&] { reference = XboxReference::ofMountableDump(*xbox); });
}

// Checks the image against the Halvorn chip's bad blocks and, where given,
// the Xbox 360 dump; the read's findings come after the image's.
bool Verification::checkTheImage()
{
    if (looksLikeAConsoleDump(*device, referenceOrNone()))
        outcome.warnings.push_back(deviceHoldsFileSystemWarning(devicePath));
    if (!attempt(outcome.failure, imageFile,
                 [&] { outcome.findings = ImageCheck::run(*image, deviceBadBlocks, referenceOrNone()); }))
        return false;
    outcome.findings.insert(outcome.findings.end(), readFindings.begin(), readFindings.end());
    givenAsItsDump = std::any_of(xboxReads.begin(), xboxReads.end(),
                                 [&](const std::string& read) { return namesOneFile(imagePath, read, disk); });
    return !outcome.findings.empty() || givenAsItsDump;
}

// Tells an image that failed for what it is where that is plain: the Xbox
// 360 dump and the image given the other way round, or no generated image.
void Verification::tellWhatTheImageIs()
{
    if (xbox.get() != nullptr && !isTheXboxDump && !givenAsItsDump && givenSwapped(*image, *xbox, deviceBadBlocks))
        outcome.notTheImage = Notice{Role::image, imagePath, swappedReason(xboxReads.front()),
                                     swappedHint(imagePath, devicePath, xboxReads.front())};
    else if (const auto why = whyNeverGenerated(*image, deviceBadBlocks, isTheXboxDump || givenAsItsDump))
        outcome.notTheImage =
            Notice{Role::image, imagePath, *why,
                   runGenerateHint(xbox.get() != nullptr ? xboxReads.front() : imagePath, devicePath)};
}

} // namespace

VerifyRun::Outcome VerifyRun::run(const std::string& imagePath, const std::vector<std::string>& deviceReads,
                                  const std::vector<std::string>& xboxReads, Disk& disk)
{
    return Verification(imagePath, deviceReads, xboxReads, disk).run();
}

} // namespace Velarin
