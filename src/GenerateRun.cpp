#include "GenerateRun.h"

#include "DamagedRead.h"
#include "Exception.h"
#include "Hints.h"
#include "ImageCheck.h"
#include "MergeRun.h"
#include "Messages.h"
#include "NandFlash.h"
#include "ReadCheck.h"
#include "Text.h"
#include "Velarin.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <cstring>
#include <functional>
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
const Hint unsafeImageHint =
    std::string("Nothing was written: the image would not be safe to flash. Read the console's NAND again and ") +
    Hints::checkTwoReads + "; if they agree, use another Halvorn chip.";

// "Xbox 360 dump" for a dump of one read, "Xbox 360 dump, read 2" for the
// second of several.
std::string readRole(const char* dumpRole, std::size_t read, std::size_t reads)
{
    return reads == 1 ? std::string(dumpRole) : std::string(dumpRole) + ", " + Role::read(read);
}

// The dump that several reads merge into, named with its first read, which holds it.
std::string mergedRole(const char* dumpRole, std::size_t reads)
{
    return std::string(dumpRole) + " merged from " + Text::counted(reads, "read", "reads");
}

std::string unresolvedReason(const DumpMerge::Decisions& decisions)
{
    return "its " + Text::counted(decisions.readCount, "read", "reads") + " cannot be merged: " +
           Text::counted(decisions.count(DumpMerge::Decision::unresolved), "page is", "pages are") +
           " left unresolved";
}

const char* const xboxReadOption = "--xbox";
const char* const deviceReadOption = "--halvorn";

Hint unresolvedHint(const char* readOption)
{
    return Hint(std::string("Nothing was written. Read the chip again and add the read with one more ") + readOption +
                    ": another read can settle each unresolved page.",
                "Nothing was written. Read the chip again and " + Hints::addReadInWindow +
                    ": another read can settle each unresolved page.");
}

std::string outputIsAReadReason(const std::string& readRole)
{
    return "is the " + readRole + ": a run never writes over a read it merges";
}
const char* const outputIsAReadHint = "Choose another name for the new image: each read stays as it was read.";

std::string oneFileAsBothReason(const std::string& xboxRead)
{
    return "is the same file as the " + std::string(Role::xbox) + " '" + xboxRead +
           "': the image needs the dump read from the Halvorn chip";
}
const char* const deviceHoldsTheXboxDumpReason =
    "holds the same bytes as the Xbox 360 dump: it is no read of the Halvorn chip";
const char* const deviceHoldsTheXboxDumpHint = "Choose the dump read from the Halvorn chip: an image made without "
                                               "its bad blocks would not be safe to flash on it.";

const char* const checkedBeforeSaved = "The image was checked before it was saved: it mounts, its bad blocks are the "
                                       "Halvorn chip's and every file holds the Xbox 360 dump's data.\n";

// What the merge of a dump's reads decided; empty for a dump of one read.
std::string describeMerge(const char* dumpRole, const DumpMerge::Decisions& decisions)
{
    if (decisions.readCount < 2)
        return std::string();
    return std::string(dumpRole) + ", " + Text::counted(decisions.readCount, "read", "reads") + " merged: " +
           (decisions.pages.empty() ? std::string("the reads are identical.\n") : describeDecisions(decisions));
}

} // namespace

std::string describeReads(const char* dumpRole, const std::vector<std::string>& reads)
{
    std::string text;
    for (std::size_t read = 0; reads.size() > 1 && read < reads.size(); ++read)
        text += readRole(dumpRole, read, reads.size()) + ": " + reads[read] + "\n";
    return text;
}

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

std::string describeSuccess(const GenerateRun::Outcome& outcome, const std::string& outputPath, FrontEnd frontEnd,
                            std::size_t listed)
{
    return describeMerge(Role::xbox, outcome.xboxMerge) + describeMerge(Role::device, outcome.deviceMerge) +
           describeChanges(outcome.changes, listed) + "Saved to: " + outputPath + "\n" +
           (frontEnd == FrontEnd::commandLine ? "Before flashing, check it: " + outcome.verifyCommand + "\n"
                                              : std::string(checkedBeforeSaved));
}

const DumpMerge::Decisions* GenerateRun::Outcome::unresolvedMerge() const
{
    return !xboxMerge.resolved() ? &xboxMerge : !deviceMerge.resolved() ? &deviceMerge : nullptr;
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

// A copy of an image, for the rare run whose Xbox 360 dump no file holds
// whole (merged from several reads, or read from standard input): a run
// keeps no third image otherwise.
XNandFlashUPtr copyOf(const XNandFlash& image)
{
    XNandFlashUPtr copy(new XNandFlash());
    std::memcpy(copy->getBlock(0), image.getPage(0, 0), image.getImageSize());
    return copy;
}

// The file a dump is told by: its one read, or the first of several,
// which their merge fills.
RunFile dumpFile(const char* dumpRole, const std::vector<std::string>& reads)
{
    return {reads.size() == 1 ? std::string(dumpRole) : mergedRole(dumpRole, reads.size()), reads.front()};
}

// Loads a dump from its reads, merged when there are several. Returns none
// when a read failed or was refused, the failure then in `outcome`, or when
// a page is unresolved, which fails the run with `decisions` telling which.
XNandFlashUPtr loadReads(const char* dumpRole, const char* readOption, const std::vector<std::string>& reads,
                         DumpMerge::Decisions& decisions, RunOutcome& outcome, Disk& disk)
{
    std::vector<RunFile> files;
    for (std::size_t read = 0; read < reads.size(); ++read)
        files.push_back({readRole(dumpRole, read, reads.size()), reads[read]});
    XNandFlashUPtr dump = MergeRun::mergeReads(files, decisions, outcome, disk);
    if (dump.get() == nullptr && !outcome.failure)
        outcome.failure = plainRefusal(FailureKind::other, Messages::readsUndecided, dumpFile(dumpRole, reads),
                                       unresolvedReason(decisions), unresolvedHint(readOption));
    return dump;
}

// The Halvorn dump as its loading leaves it: loaded and a read of a chip,
// with the blocks marked bad on it, or the failure that stopped it, with
// what the merge of its reads decided. The image is kept when it loaded
// but is no read of a chip, for the run to compare it with the Xbox 360
// dump all the same.
struct LoadedDevice : RunOutcome {
    XNandFlashUPtr image;
    std::set<XFlashLayout::Block> badBlocks;
    DumpMerge::Decisions decisions;
};

LoadedDevice loadDevice(const std::vector<std::string>& deviceReads, Disk& disk)
{
    LoadedDevice loaded;
    loaded.image = loadReads(Role::device, deviceReadOption, deviceReads, loaded.decisions, loaded, disk);
    if (loaded.image.get() != nullptr)
        attempt(loaded.failure, dumpFile(Role::device, deviceReads), [&] {
            requireReadable(*loaded.image, false);
            loaded.badBlocks = XFlashLayout::markedBadBlocks(*loaded.image);
        });
    return loaded;
}

// The Xbox 360 dump as loaded, again, for a run that has changed it: the
// copy kept of it, else read again from its one read.
using XboxAgain = std::function<XNandFlashUPtr()>;

// Tells the failed mount of the Xbox 360 dump for what it most likely
// means: a Halvorn dump that mounts as a console's means the two were
// swapped; a dump that is blank or reads as bad was never read.
// The failed mount has deleted the image, so the dump is taken again.
[[noreturn]] void explainUnmountable(const Exception& error, const XboxAgain& xboxAgain, const XNandFlash& device)
{
    if (!XFlashLayout::readFileSystem(device, true).failure)
        throw Exception(sourceFile, __LINE__, swappedReason(error.getReason()), swappedHint);
    requireReadable(*xboxAgain(), true);
    throw;
}

// The failure of a run out of free blocks, with how many blocks needed a
// new home and how many could take one: blocks bad on the chip that hold
// file data once the console's own bad blocks are restored, and the free
// good blocks that are not bad on the chip themselves. The failed run has
// deleted the image, so the dump is taken again.
[[noreturn]] void explainOutOfBlocks(const OutOfBlocksError& error, const XboxAgain& xboxAgain,
                                     const std::set<XFlashLayout::Block>& deviceBadBlocks)
{
    XNandFlashUPtr xbox = xboxAgain();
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
void generate(XNandFlashUPtr& xbox, XNandFlashUPtr& device, RunListener& listener, const XboxAgain& xboxAgain,
              const std::set<XFlashLayout::Block>& deviceBadBlocks)
{
    try {
        Velarin().generate(xbox, device, listener);
    } catch (const OutOfBlocksError& error) {
        explainOutOfBlocks(error, xboxAgain, deviceBadBlocks);
    } catch (const Exception& error) {
        if (listener.currentStep() != Velarin::Step::mountXbox)
            throw;
        explainUnmountable(error, xboxAgain, *device);
    }
}

// A Halvorn dump that is one of the Xbox 360 dump's reads: the same file,
// by name or through a link. Refused before either is read.
std::optional<Failure> refuseOneFileAsBoth(const std::vector<std::string>& xboxReads,
                                           const std::vector<std::string>& deviceReads, Disk& disk)
{
    for (const std::string& deviceRead : deviceReads)
        for (const std::string& xboxRead : xboxReads)
            if (deviceRead != Disk::standardInput && xboxRead != Disk::standardInput &&
                namesOneFile(deviceRead, xboxRead, disk))
                return plainRefusal(FailureKind::misuse, Messages::dumpsRefused, {Role::device, deviceRead},
                                    oneFileAsBothReason(xboxRead), deviceHoldsTheXboxDumpHint);
    return std::nullopt;
}

// True when the mount tells the damage of `xbox` best: a page fails its EDC
// check that is not one of the places `damage` names, dropped all 0x00.
bool mountTellsBetter(const XNandFlash& xbox, const std::vector<ReadCheck::Damage>& damage)
{
    for (const XFlashLayout::PageAddress& failing :
         XFlashLayout::findEdcFailures(xbox, XFlashLayout::markedBadBlocks(xbox), SIZE_MAX))
        if (std::none_of(damage.begin(), damage.end(), [&](const ReadCheck::Damage& place) {
                return place.atPage() && place.place.block == failing.block && place.place.page == failing.page;
            }))
            return true;
    return false;
}

// What the read check of the Xbox 360 dump, which found `found`, means for
// the run: true when it may go on. A damaged read fails the run, unless its
// damage is the console's own and the run was asked to go on past it,
// which it then warns of. Where the dump would not mount for a page that
// fails its EDC check, the mount tells that, as the first fault a reader
// leaves, unless each such page is one the check names: a page of a file
// or the root dropped all 0x00.
bool checkTheRead(const XNandFlash& xbox, const std::vector<ReadCheck::Damage>& found, const RunFile& xboxFile,
                  GenerateRun::Outcome& outcome, const GenerateRun::Options& options)
{
    const std::vector<ReadCheck::Damage> damage = DamagedRead::withoutTheChipsOwnMarks(found, outcome.xboxMerge);
    if (damage.empty() || mountTellsBetter(xbox, damage))
        return true;
    const bool theConsoles = DamagedRead::isTheConsoles(damage, outcome.xboxMerge);
    if (theConsoles && options.acceptLostData) {
        outcome.warnings.push_back(DamagedRead::lossAccepted(xboxFile, damage));
        outcome.carriesLoss = true;
        return true;
    }
    outcome.failure = DamagedRead::refuseToGenerate(xboxFile, damage, outcome.xboxMerge.readCount, theConsoles);
    outcome.lossMayBeAccepted = theConsoles;
    return false;
}

} // namespace

GenerateRun::Outcome GenerateRun::run(const std::string& xboxPath, const std::string& devicePath,
                                      const std::string& outputPath, Disk& disk)
{
    return run(std::vector<std::string>{xboxPath}, std::vector<std::string>{devicePath}, outputPath, disk);
}

GenerateRun::Outcome GenerateRun::run(const std::vector<std::string>& xboxReads,
                                      const std::vector<std::string>& deviceReads, const std::string& outputPath,
                                      Disk& disk)
{
    return run(xboxReads, deviceReads, outputPath, Options{}, disk);
}

GenerateRun::Outcome GenerateRun::run(const std::vector<std::string>& xboxReads,
                                      const std::vector<std::string>& deviceReads, const std::string& outputPath,
                                      const Options& options, Disk& disk)
{
    Outcome outcome;
    if (const std::optional<Failure> refused = refuseOneFileAsBoth(xboxReads, deviceReads, disk)) {
        outcome.failure = refused;
        return outcome;
    }
    // A merge changes none of its reads, so that a read is never lost: an
    // output that is one of them would be.
    for (const auto& [dumpRole, reads] : {std::pair(Role::xbox, &xboxReads), std::pair(Role::device, &deviceReads)})
        if (const std::optional<std::size_t> read = MergeRun::findOutputAmongReads(*reads, outputPath, disk);
            read && reads->size() > 1) {
            outcome.failure = refusal(sourceFile, __LINE__, {Role::output, outputPath},
                                      outputIsAReadReason(readRole(dumpRole, *read, reads->size())),
                                      outputIsAReadHint);
            return outcome;
        }
    const std::string& xboxPath = xboxReads.front();
    const std::string& devicePath = deviceReads.front();
    const RunFile xboxFile = dumpFile(Role::xbox, xboxReads);
    const RunFile deviceFile = dumpFile(Role::device, deviceReads);
    // The two dumps are read side by side where a second thread can be had:
    // the Halvorn dump there, the Xbox 360 dump here, which goes on to take
    // the check's reference from it. Only a Halvorn dump in regular files is
    // read early: a pipe or a device may wait for its writer, and a failure
    // of the Xbox 360 dump is told without waiting for it. Every way out of
    // the run waits for a loading begun, which the future does.
    const bool deviceInFiles = std::all_of(deviceReads.begin(), deviceReads.end(),
                                           [&disk](const std::string& read) { return disk.isRegularFile(read); });
    const std::launch deviceLaunch =
        deviceInFiles ? std::launch::async | std::launch::deferred : std::launch::deferred;
    std::future<LoadedDevice> deviceTask =
        std::async(deviceLaunch, [&deviceReads, &disk] { return loadDevice(deviceReads, disk); });
    XNandFlashUPtr xbox = loadReads(Role::xbox, xboxReadOption, xboxReads, outcome.xboxMerge, outcome, disk);
    if (xbox.get() == nullptr)
        return outcome;
    // Taken before generating changes the dump, which generating then mounts
    // in full, and while the Halvorn dump loads.
    const XboxReference reference(*xbox);
    const std::vector<ReadCheck::Damage> xboxDamage = ReadCheck::ofDump(*xbox);
    LoadedDevice device = deviceTask.get();
    outcome.warnings.insert(outcome.warnings.end(), device.warnings.begin(), device.warnings.end());
    outcome.deviceMerge = std::move(device.decisions);
    if (device.image.get() != nullptr && sameBytes(*xbox, *device.image)) {
        outcome.failure = plainRefusal(FailureKind::misuse, Messages::dumpsRefused, deviceFile,
                                       deviceHoldsTheXboxDumpReason, deviceHoldsTheXboxDumpHint);
        return outcome;
    }
    if (device.failure) {
        outcome.failure = std::move(device.failure);
        return outcome;
    }
    // Both dumps are what they should be: a read of each chip. Whether the
    // console's read is sound comes next.
    if (!checkTheRead(*xbox, xboxDamage, xboxFile, outcome, options))
        return outcome;
    const std::set<XFlashLayout::Block>& deviceBadBlocks = device.badBlocks;

    // Generating changes the Xbox 360 dump in memory, and telling a failure
    // for what it means needs it as loaded: read again from its file, or
    // kept where no file holds it.
    const XNandFlashUPtr loadedXbox =
        xboxReads.size() > 1 || xboxPath == Disk::standardInput ? copyOf(*xbox) : XNandFlashUPtr();
    const XboxAgain xboxAgain = [&] {
        return loadedXbox.get() != nullptr ? copyOf(*loadedXbox) : XNandFlashUPtr(new XNandFlash(xboxPath, disk));
    };
    RunListener listener(outcome.changes);
    try {
        generate(xbox, device.image, listener, xboxAgain, deviceBadBlocks);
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
        outcome.failure = plainRefusal(FailureKind::other, Messages::imageCheckFailed, xboxFile,
                                       failedCheckReason(findings), rootShadowed ? shadowedRootHint : unsafeImageHint);
        return outcome;
    }

    // The file that saving replaces is kept beside it first, whatever it is:
    // all of it, also where a dump's file holds more than its image.
    const bool replacesXbox = namesOneFile(outputPath, xboxPath, disk);
    const bool replacesDevice = namesOneFile(outputPath, devicePath, disk);
    const char* const replacedRole = replacesXbox ? Role::xbox : replacesDevice ? Role::device : nullptr;
    if (!finishSave(pendingSave, {Role::output, outputPath}, replacedRole, outcome))
        return outcome;
    // Each dump that was the replaced file is now its kept copy. A merged
    // Xbox 360 dump is in no file: the check goes without it.
    const std::optional<std::string>& kept = pendingSave.keptCopy();
    std::vector<std::string> verifyPaths{outputPath, kept && replacesDevice ? *kept : devicePath};
    if (xboxReads.size() == 1)
        verifyPaths.push_back(kept && replacesXbox ? *kept : xboxPath);
    outcome.verifyCommand = cliCommand("verify", verifyPaths);
    return outcome;
}

} // namespace Velarin
