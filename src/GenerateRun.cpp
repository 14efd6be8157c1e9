#include "GenerateRun.h"

#include "Exception.h"
#include "Hints.h"
#include "ImageCheck.h"
#include "NandFlash.h"
#include "Text.h"
#include "Velarin.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <future>
#include <set>
#include <utility>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\GenerateRun";

// How many findings of a failed check the reason names before "and N more".
constexpr std::size_t namedFindings = 5;

// --- What the run tells its user --------------------------------------------

std::string swappedReason(const std::string& mountReason)
{
    return "does not mount (" + mountReason + "), but the " + std::string(Role::device) +
           " holds a file system: the two dumps are swapped";
}
const char* const swappedHint = "Swap the two files: the console's dump first, then the Halvorn chip's.";

std::string outOfBlocksReason(const std::string& reason, std::size_t needing, std::size_t usable)
{
    return reason + ": " +
           Text::counted(needing, "block that is bad on the Halvorn chip holds",
                         "blocks that are bad on the Halvorn chip hold") +
           " file data and need" + (needing == 1 ? "s" : "") + " a new home, but " +
           Text::counted(usable, "free good block is", "free good blocks are") + " left";
}

std::string failedCheckReason(const std::vector<ImageCheck::Finding>& findings)
{
    return "the generated image failed its check: " +
           Text::someOf(findings, namedFindings, [](const ImageCheck::Finding& finding) { return finding.text; },
                        "; ");
}
const char* const shadowedRootHint = "Nothing was written: the console would read its file system from the wrong "
                                     "block. Velarin cannot prepare this dump; keep the console's own flash as it is.";
const std::string unsafeImageHint =
    std::string("Nothing was written: the image would not be safe to flash. Read the console's NAND again and ") +
    Hints::checkTwoReads + "; if they agree, use another Halvorn chip.";

} // namespace

std::string describeChanges(const GenerateRun::Changes& changes, std::size_t listed)
{
    return Text::titledList("Restored blocks", changes.restored, listed,
                            [](const GenerateRun::Restore& r) {
                                return std::to_string(r.block) +
                                       (r.reserve ? " (from reserve block " + std::to_string(*r.reserve) + ")"
                                                  : " (erased)");
                            }) +
           Text::titledList("Blocks marked bad", changes.markedBad, listed,
                            [](XFlashLayout::Block block) { return std::to_string(block); }) +
           Text::titledList("Relocated blocks", changes.relocated, listed,
                            [](const GenerateRun::Relocation& r) {
                                return std::to_string(r.from) + " -> " + std::to_string(r.to) + " (" +
                                       Text::printable(r.file) + ")";
                            }) +
           (changes.root ? "Root rewritten: block " + std::to_string(changes.root->block) + " (sequence " +
                               std::to_string(changes.root->sequence) + ")\n"
                         : std::string());
}

std::string describeSuccess(const GenerateRun::Outcome& outcome, const std::string& outputPath, std::size_t listed)
{
    return describeChanges(outcome.changes, listed) + "Saved to: " + outputPath +
           "\nBefore flashing, check it: " + outcome.verifyCommand + "\n";
}

namespace {

// --- The steps ---------------------------------------------------------------

// Collects every change for the summary, and follows the generator's steps
// so that an error is told with the dump it concerns.
class RunListener : public Velarin::Listener {
public:
    explicit RunListener(GenerateRun::Changes& changes) : changes(changes) {}

    void stepBegins(Velarin::Step begun) override { step = begun; }

    void rootWritten(unsigned long block, std::uint32_t sequence) override
    {
        changes.root = GenerateRun::Root{block, sequence};
    }

    void blockRestored(unsigned long block, std::optional<unsigned long> reserve) override
    {
        changes.restored.push_back({block, reserve});
    }

    void blockRelocated(const XFlashFileSystem::DirectoryEntry& owner, unsigned long from, unsigned long to) override
    {
        changes.relocated.push_back({owner.name, from, to});
    }

    void blockMarkedBad(unsigned long block) override { changes.markedBad.push_back(block); }

    // The step that was last announced, the one an error comes from.
    Velarin::Step currentStep() const { return step; }

private:
    GenerateRun::Changes& changes;
    Velarin::Step step = Velarin::Step::mountXbox;
};

// The Halvorn dump as its loading leaves it: loaded and a read of a chip,
// with the blocks marked bad on it, or the failure that stopped it. The
// image is kept when it loaded but is no read of a chip, for the run to
// compare it with the Xbox 360 dump all the same.
struct LoadedDevice {
    XNandFlashUPtr image;
    std::set<XFlashLayout::Block> badBlocks;
    std::vector<Notice> warnings;
    std::optional<Failure> failure;
};

LoadedDevice loadDevice(const RunFile& deviceFile, Disk& disk)
{
    LoadedDevice loaded;
    attempt(loaded.failure, deviceFile, [&] {
        loaded.image = loadDump(deviceFile, loaded.warnings, disk);
        requireReadable(*loaded.image, false);
        loaded.badBlocks = XFlashLayout::markedBadBlocks(*loaded.image);
    });
    return loaded;
}

// Tells the failed mount of the Xbox 360 dump for what it most likely
// means: a Halvorn dump that mounts as a console's means the two were
// swapped; a dump that is blank or reads as bad was never read.
// The failed mount has deleted the image, so the dump is read again.
[[noreturn]] void explainUnmountable(const Exception& error, const std::string& xboxPath, const XNandFlash& device,
                                     Disk& disk)
{
    if (!XFlashLayout::readFileSystem(device, true).failure)
        throw Exception(sourceFile, __LINE__, swappedReason(error.getReason()), swappedHint);
    requireReadable(XNandFlash(xboxPath, disk), true);
    throw;
}

// The failure of a run out of free blocks, with how many blocks needed a
// new home and how many could take one: blocks bad on the chip that hold
// file data once the console's own bad blocks are restored, and the free
// good blocks that are not bad on the chip themselves. The failed run has
// deleted the image, so the dump is read again.
[[noreturn]] void explainOutOfBlocks(const OutOfBlocksError& error, const std::string& xboxPath,
                                     const std::set<XFlashLayout::Block>& deviceBadBlocks, Disk& disk)
{
    XNandFlashUPtr xbox(new XNandFlash(xboxPath, disk));
    XFlashFileSystem fs(xbox, true);
    for (const XFlashLayout::Block block : fs.getBadBlocks())
        fs.restoreBlock(block);
    const auto needing = std::count_if(deviceBadBlocks.begin(), deviceBadBlocks.end(),
                                       [&](XFlashLayout::Block block) { return fs.isAllocated(block); });
    const std::vector<XFlashLayout::Block> free = fs.getReplacementBlocks();
    const auto usable = std::count_if(free.begin(), free.end(),
                                      [&](XFlashLayout::Block block) { return deviceBadBlocks.count(block) == 0; });
    throw OutOfBlocksError(sourceFile, __LINE__,
                           outOfBlocksReason(error.getReason(), static_cast<std::size_t>(needing),
                                             static_cast<std::size_t>(usable)),
                           error.getHint());
}

// Generates, and tells a failed mount of the Xbox 360 dump and a run out
// of blocks for what they mean.
void generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device, RunListener& listener, const std::string& xboxPath,
              const std::set<XFlashLayout::Block>& deviceBadBlocks, Disk& disk)
{
    try {
        Velarin().generate(xbox, device, listener);
    } catch (const OutOfBlocksError& error) {
        explainOutOfBlocks(error, xboxPath, deviceBadBlocks, disk);
    } catch (const Exception& error) {
        if (listener.currentStep() != Velarin::Step::mountXbox)
            throw;
        explainUnmountable(error, xboxPath, *device, disk);
    }
}

} // namespace

GenerateRun::Outcome GenerateRun::run(const std::string& xboxPath, const std::string& devicePath,
                                      const std::string& outputPath, Disk& disk)
{
    Outcome outcome;
    const RunFile xboxFile{Role::xbox, xboxPath};
    const RunFile deviceFile{Role::device, devicePath};
    // The two dumps are read side by side where a second thread can be had:
    // the Halvorn dump there, the Xbox 360 dump here, which goes on to take
    // the check's reference from it. Only a Halvorn dump in a regular file is
    // read early: a pipe or a device may wait for its writer, and a failure
    // of the Xbox 360 dump is told without waiting for it. Every way out of
    // the run waits for a loading begun, which the future does.
    const std::launch deviceLaunch = disk.isRegularFile(devicePath)
                                         ? std::launch::async | std::launch::deferred
                                         : std::launch::deferred;
    std::future<LoadedDevice> deviceTask =
        std::async(deviceLaunch, [&deviceFile, &disk] { return loadDevice(deviceFile, disk); });
    XNandFlashUPtr xbox;
    if (!attempt(outcome.failure, xboxFile, [&] { xbox = loadDump(xboxFile, outcome.warnings, disk); }))
        return outcome;
    // Taken before generating changes the dump, which generating then mounts
    // in full.
    const XboxReference reference(*xbox);
    LoadedDevice device = deviceTask.get();
    outcome.warnings.insert(outcome.warnings.end(), device.warnings.begin(), device.warnings.end());
    if (device.image.get() != nullptr && sameBytes(*xbox, *device.image))
        outcome.warnings.push_back(deviceIsTheXboxDumpWarning(devicePath));
    if (device.failure) {
        outcome.failure = std::move(device.failure);
        return outcome;
    }
    const std::set<XFlashLayout::Block>& deviceBadBlocks = device.badBlocks;

    RunListener listener(outcome.changes);
    try {
        generate(xbox, device.image, listener, xboxPath, deviceBadBlocks, disk);
    } catch (const Exception&) {
        outcome.failure =
            currentFailure(listener.currentStep() == Velarin::Step::mountDevice ? deviceFile : xboxFile);
        return outcome;
    }
    if (XFlashLayout::holdsRoot(*device.image))
        outcome.warnings.push_back(deviceHoldsFileSystemWarning(devicePath));
    // The Halvorn dump is needed for nothing else, and the check runs without it.
    device.image.reset();

    // Nothing is put in place unless the new image proves right. It is
    // checked on a second thread while it is written ahead where nothing
    // shows it, so that a refused image, or a run stopped before the image
    // is in place, leaves no file of it. What the check finds comes from
    // what the Xbox 360 dump holds.
    std::future<std::vector<ImageCheck::Finding>> checkTask =
        std::async(std::launch::async | std::launch::deferred,
                   [&] { return ImageCheck::run(*xbox, deviceBadBlocks, &reference); });
    NandFlash::PendingSave pendingSave(*xbox, outputPath, disk);
    std::vector<ImageCheck::Finding> findings;
    if (!attempt(outcome.failure, xboxFile, [&] { findings = checkTask.get(); }))
        return outcome;
    if (!findings.empty()) {
        const bool rootShadowed = std::any_of(findings.begin(), findings.end(), [](const ImageCheck::Finding& f) {
            return f.kind == ImageCheck::Finding::Kind::shadowedRoot;
        });
        outcome.failure = refusal(sourceFile, __LINE__, xboxFile, failedCheckReason(findings),
                                  rootShadowed ? shadowedRootHint : unsafeImageHint);
        return outcome;
    }

    // The file that saving replaces is kept beside it first, whatever it is:
    // all of it, also where a dump's file holds more than its image.
    const bool replacesXbox = namesOneFile(outputPath, xboxPath, disk);
    const bool replacesDevice = namesOneFile(outputPath, devicePath, disk);
    const char* const replacedRole = replacesXbox ? Role::xbox : replacesDevice ? Role::device : nullptr;
    if (!finishSave(pendingSave, {Role::output, outputPath}, replacedRole, outcome))
        return outcome;
    // Each dump that was the replaced file is now its kept copy.
    const std::optional<std::string>& kept = pendingSave.keptCopy();
    outcome.verifyCommand = cliCommand("verify", {outputPath, kept && replacesDevice ? *kept : devicePath,
                                                  kept && replacesXbox ? *kept : xboxPath});
    return outcome;
}

} // namespace Velarin
