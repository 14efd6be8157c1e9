#include "GenerateRun.h"

#include "ChipMap.h"
#include "CliCommand.h"
#include "DamagedRead.h"
#include "DeviceDump.h"
#include "Exception.h"
#include "FileSave.h"
#include "Hints.h"
#include "ImageCheck.h"
#include "MergeRun.h"
#include "NandFlash.h"
#include "ReadCheck.h"
#include "RunReport.h"
#include "RunSteps.h"
#include "Text.h"
#include "Velarin.h"
#include "Wording.h"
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
const Hint swappedHint("Swap the two files: the console's dump first, then the Halvorn chip's.",
                       "Swap the two rows' files: choose the console's dump for \"Path to Xbox 360 dump file:\" and "
                       "the Halvorn chip's for \"Path to Halvorn dump file:\".");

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
    Wording::checkTwoReads() + "; if they agree, use another Halvorn chip.";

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

const std::string checkFlashInWindow =
    std::string("After flashing, read the Halvorn chip back into a new file, then right-click the Halvorn dump's "
                "field, choose \"") +
    Wording::checkFlashItem + "\" and select the image and that read: it tells whether the chip holds the image.\n";

const char* const carriesLossVerdict = "It carries the loss of the console's own flash that the warnings tell, as "
                                       "the user asked.\n";

// A report that could not be made or written: the image is in place all the same.
Notice unwrittenReportWarning(const Failure& failure)
{
    return {failure.role, failure.path, "was not written: " + failure.reason,
            "The image is saved and sound. " + failure.hint};
}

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
    if (reads.size() < 2)
        return std::string();
    std::string text;
    for (const RunFile& read : MergeRun::readFiles(dumpRole, reads))
        text += read.role + ": " + read.path + "\n";
    return text;
}

namespace {

// A block's data as it moved, block to block, to where it finally lies: a
// move into a block that then turns out bad on the chip goes on from there.
struct Move {
    std::string file;
    std::vector<XFlashLayout::Block> blocks; // from the first to where the data lies
};

std::vector<Move> movesOf(const std::vector<GenerateRun::Relocation>& relocated)
{
    std::vector<Move> moves;
    for (const GenerateRun::Relocation& relocation : relocated) {
        const auto goesOn = std::find_if(moves.begin(), moves.end(), [&](const Move& move) {
            return move.blocks.back() == relocation.from && move.file == relocation.file;
        });
        if (goesOn != moves.end())
            goesOn->blocks.push_back(relocation.to);
        else
            moves.push_back({relocation.file, {relocation.from, relocation.to}});
    }
    return moves;
}

// "11 -> 100 (kernel)", "130 -> 726 (file40, by way of 705, bad on the Halvorn chip too)".
std::string describeMove(const Move& move)
{
    std::string text = std::to_string(move.blocks.front()) + " -> " + std::to_string(move.blocks.back()) + " (" +
                       Text::printable(move.file);
    if (move.blocks.size() > 2) {
        const std::vector<XFlashLayout::Block> between(move.blocks.begin() + 1, move.blocks.end() - 1);
        text += ", by way of " + Text::someOf(between, SIZE_MAX, [](XFlashLayout::Block block) {
                    return std::to_string(block);
                }) + ", bad on the Halvorn chip too";
    }
    return text + ")";
}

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
           Text::titledList("Relocated blocks", movesOf(changes.relocated), listed, describeMove) +
           (changes.root ? "Root rewritten: block " + std::to_string(changes.root->block) + " (sequence " +
                               std::to_string(changes.root->sequence) + ")\n"
                         : std::string());
}

std::string describeSuccess(const GenerateRun::Outcome& outcome, const std::string& outputPath, FrontEnd frontEnd,
                            std::size_t listed)
{
    const std::string report = outcome.report ? "Report saved to: " + *outcome.report + "\n" : std::string();
    if (frontEnd == FrontEnd::window)
        return describeMerge(Role::xbox, outcome.xboxMerge) + describeMerge(Role::device, outcome.deviceMerge) +
               describeChanges(outcome.changes, listed) + "Saved to: " + outputPath + "\n" + report +
               checkedBeforeSaved + checkFlashInWindow;
    return describeMerge(Role::xbox, outcome.xboxMerge) + describeMerge(Role::device, outcome.deviceMerge) +
           describeChanges(outcome.changes, listed) + "Saved to: " + outputPath + "\n" + report +
           "Before flashing, check it: " + outcome.verifyCommand + "\n" +
           "After flashing, read the chip back into a new file and run this with that file's path added at the "
           "end: " +
           cliCommand("check-flash", {outputPath}) + "\n";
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
    loaded.image =
        MergeRun::loadMergedDump(Role::device, ReadOption::device, deviceReads, loaded.decisions, loaded, disk);
    if (loaded.image.get() != nullptr)
        attempt(loaded.failure, MergeRun::dumpFile(Role::device, deviceReads), [&] {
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
void generateTellingWhatFailed(XNandFlashUPtr& xbox, XNandFlashUPtr& device, RunListener& listener,
                               const XboxAgain& xboxAgain, const std::set<XFlashLayout::Block>& deviceBadBlocks)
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
                return plainRefusal(FailureKind::misuse, Headline::dumpsRefused, {Role::device, deviceRead},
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

// --- What the run leaves beside the image -------------------------------------

const char* const keptWhenRead = "read from standard input";
const char* const keptWhenReplaced = "replaced by the image";

// One read of a dump as the report and the printed check name it: its role
// and path, and the file that holds it now where that is another.
struct ReportedDump {
    bool xbox;
    RunReport::Input input;

    void keepIn(const std::string& path, const char* why)
    {
        input.keptAs = path;
        input.keptBecause = why;
    }
    const std::string& heldIn() const { return input.heldIn(); }
};

std::vector<ReportedDump> reportedDumps(const std::vector<std::string>& xboxReads,
                                        const std::vector<std::string>& deviceReads)
{
    std::vector<ReportedDump> dumps;
    for (const auto& [xbox, reads] : {std::pair(true, &xboxReads), std::pair(false, &deviceReads)})
        for (const RunFile& read : MergeRun::readFiles(xbox ? Role::xbox : Role::device, *reads))
            dumps.push_back({xbox, {read.role, read.path}});
    return dumps;
}

// "<output>.xbox.bin" and "<output>.halvorn.bin": where a dump read from
// standard input is kept.
std::string standardInputCopy(const std::string& outputPath, bool xbox)
{
    return outputPath + (xbox ? ".xbox.bin" : ".halvorn.bin");
}

// Saves each dump read from standard input (at most one: it is read once)
// beside the image, before the image is put in place; on failure the
// failure is in `outcome` and false returned.
bool keepStandardInput(std::vector<ReportedDump>& dumps, const XNandFlash* xboxAsRead, const XNandFlash* deviceAsRead,
                       const std::string& outputPath, RunOutcome& outcome, Disk& disk)
{
    for (ReportedDump& dump : dumps) {
        if (dump.input.path != Disk::standardInput)
            continue;
        const XNandFlash& asRead = *(dump.xbox ? xboxAsRead : deviceAsRead);
        const RunFile copy{std::string("copy of the ") + (dump.xbox ? Role::xbox : Role::device),
                           standardInputCopy(outputPath, dump.xbox)};
        if (!saveBeside(copy, asRead.getPage(0, 0), asRead.getImageSize(), outcome, disk))
            return false;
        dump.keepIn(copy.path, keptWhenRead);
    }
    return true;
}

// The command that checks the saved image against what the run read: each
// dump as it was given, by its reads where it had several, each from the
// file that holds it now.
std::string verifyCommand(const std::string& outputPath, const std::vector<ReportedDump>& dumps)
{
    // One read of each, the Xbox 360 dump's first (reportedDumps).
    if (dumps.size() == 2)
        return cliCommand("verify", {outputPath, dumps[1].heldIn(), dumps[0].heldIn()});
    std::vector<OptionPath> reads;
    for (const bool xbox : {false, true})
        for (const ReportedDump& dump : dumps)
            if (dump.xbox == xbox)
                reads.push_back({xbox ? ReadOption::xbox : ReadOption::device, dump.heldIn()});
    return cliCommand("verify", {outputPath}, reads);
}

// The map of the Halvorn chip, which only its bad blocks show.
std::string chipMapOf(const XNandFlash& device)
{
    return ChipMap::ofDump(device, XFlashLayout::readFileSystem(device, false), {}).draw();
}

// The map of the image, which passed its check: every page passes its EDC
// check, so the mount that reads it checks none again.
std::string imageMapOf(const XNandFlash& image)
{
    return ChipMap::ofDump(image, XFlashLayout::readFileSystem(image, true, XFlashLayout::noEdcCheck), {}).draw();
}

// The report of a run that saved `image` at `outputPath`.
std::string reportText(const GenerateRun::Outcome& outcome, const std::vector<ReportedDump>& dumps,
                       const std::string& outputPath, const XNandFlash& image, const std::string& deviceMap, Disk& disk)
{
    std::vector<RunReport::Input> inputs;
    for (const ReportedDump& dump : dumps)
        inputs.push_back(dump.input);
    const std::vector<RunReport::FileDigest> digests = RunReport::digestFiles(inputs, image, disk);
    std::string text = RunReport::heading("an image made by generate", RunReport::now()) + "\nInputs:\n";
    for (std::size_t input = 0; input < inputs.size(); ++input)
        text += RunReport::inputLines(inputs[input], digests[input]);
    return text + "\n" + describeMerge(Role::xbox, outcome.xboxMerge) +
           describeMerge(Role::device, outcome.deviceMerge) + describeChanges(outcome.changes) + "\n" +
           RunReport::warningLines(outcome.warnings) + "\nCheck: " + checkedBeforeSaved +
           (outcome.carriesLoss ? carriesLossVerdict : "") + "\nImage:\n" +
           RunReport::inputLines({Role::image, outputPath}, digests.back()) + "\nMap of the Halvorn chip:\n" +
           deviceMap + "\nMap of the image:\n" + imageMapOf(image);
}

// Writes the report beside the saved image. A report that cannot be made
// or written is told in a warning: the image is in place, and sound.
void writeReport(GenerateRun::Outcome& outcome, const std::vector<ReportedDump>& dumps, const std::string& outputPath,
                 const XNandFlash& image, const std::string& deviceMap, Disk& disk)
{
    const RunFile report{Role::report, RunReport::pathFor(outputPath)};
    RunOutcome writing;
    std::string text;
    const auto makeText = [&] { text = reportText(outcome, dumps, outputPath, image, deviceMap, disk); };
    if (attempt(writing.failure, report, makeText) &&
        saveBeside(report, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), writing, disk))
        outcome.report = report.path;
    outcome.warnings.insert(outcome.warnings.end(), writing.warnings.begin(), writing.warnings.end());
    if (writing.failure)
        outcome.warnings.push_back(unwrittenReportWarning(*writing.failure));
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

namespace {

// One run of generate, as a sequence of steps. Each step returns false when
// it has put the failure that ends the run in the outcome.
class Generation {
public:
    Generation(const std::vector<std::string>& xboxReads, const std::vector<std::string>& deviceReads,
               const std::string& outputPath, const GenerateRun::Options& options, Disk& disk)
        : xboxReads(xboxReads), deviceReads(deviceReads), outputPath(outputPath), options(options), disk(disk),
          xboxFile(MergeRun::dumpFile(Role::xbox, xboxReads)), deviceFile(MergeRun::dumpFile(Role::device, deviceReads))
    {
    }

    GenerateRun::Outcome run()
    {
        if (refuseMisuse() && loadDumps() && checkTheRead() && generateImage() && checkImageWhileWritingAhead() &&
            putInPlace())
            writeTheReport();
        return std::move(outcome);
    }

private:
    bool refuseMisuse();
    bool loadDumps();
    bool checkTheRead();
    bool generateImage();
    bool checkImageWhileWritingAhead();
    bool putInPlace();
    void writeTheReport();

    bool fail(Failure failure)
    {
        outcome.failure = std::move(failure);
        return false;
    }

    const std::vector<std::string>& xboxReads;
    const std::vector<std::string>& deviceReads;
    const std::string& outputPath;
    const GenerateRun::Options& options;
    Disk& disk;
    const RunFile xboxFile;
    const RunFile deviceFile;
    GenerateRun::Outcome outcome;

    XNandFlashUPtr xbox;
    // What the image check compares the image with: the Xbox 360 dump's
    // tables and page digests, taken as it loaded, before generating
    // changes it.
    std::optional<XboxReference> reference;
    std::vector<ReadCheck::Damage> xboxDamage;
    LoadedDevice device;
    // A copy of the Xbox 360 dump as loaded, where no file holds it whole
    // (merged from reads, or read from standard input): generating changes
    // the dump in memory, and telling a failure for what it means, or
    // keeping a dump read from standard input, needs it as loaded.
    XNandFlashUPtr loadedXbox;
    // A dump read from standard input is in no file that a later check could
    // read again: it is kept beside the image, as it was read.
    XNandFlashUPtr deviceAsRead;
    std::string deviceMap;
    std::optional<FileSave::PendingSave> pendingSave;
    std::vector<ReportedDump> dumps;
};

// Refuses, before either dump is read, a Halvorn dump that is a file of the
// Xbox 360 dump and an output that is one of several reads: a merge changes
// none of its reads, so that a read is never lost, and an output among them
// would be.
bool Generation::refuseMisuse()
{
    if (std::optional<Failure> refused = refuseOneFileAsBoth(xboxReads, deviceReads, disk))
        return fail(std::move(*refused));
    for (const auto& [dumpRole, reads] : {std::pair(Role::xbox, &xboxReads), std::pair(Role::device, &deviceReads)})
        if (const std::optional<std::size_t> read = MergeRun::findOutputAmongReads(*reads, outputPath, disk);
            read && reads->size() > 1)
            return fail(refusal(sourceFile, __LINE__, {Role::output, outputPath},
                                outputIsAReadReason(MergeRun::readRole(dumpRole, *read, reads->size())),
                                outputIsAReadHint));
    return true;
}

// Loads both dumps, each merged from its reads, and refuses a Halvorn dump
// that holds the Xbox 360 dump's bytes. The two are read side by side where
// a second thread can be had: the Halvorn dump there, the Xbox 360 dump
// here, which goes on to take the check's reference and the read check from
// it. Only a Halvorn dump in regular files is read early: a pipe or a
// device may wait for its writer, and a failure of the Xbox 360 dump is
// told without waiting for it. Every way out waits for a loading begun,
// which the future does.
bool Generation::loadDumps()
{
    const bool deviceInFiles = std::all_of(deviceReads.begin(), deviceReads.end(),
                                           [this](const std::string& read) { return disk.isRegularFile(read); });
    const std::launch deviceLaunch =
        deviceInFiles ? std::launch::async | std::launch::deferred : std::launch::deferred;
    std::future<LoadedDevice> deviceTask = std::async(deviceLaunch, [this] { return loadDevice(deviceReads, disk); });
    xbox = MergeRun::loadMergedDump(Role::xbox, ReadOption::xbox, xboxReads, outcome.xboxMerge, outcome, disk);
    if (xbox.get() == nullptr)
        return false;
    reference.emplace(*xbox);
    xboxDamage = ReadCheck::ofDump(*xbox);
    device = deviceTask.get();
    outcome.warnings.insert(outcome.warnings.end(), device.warnings.begin(), device.warnings.end());
    outcome.deviceMerge = std::move(device.decisions);
    if (device.image.get() != nullptr && sameBytes(*xbox, *device.image))
        return fail(plainRefusal(FailureKind::misuse, Headline::dumpsRefused, deviceFile,
                                 deviceHoldsTheXboxDumpReason, deviceHoldsTheXboxDumpHint));
    if (device.failure)
        return fail(std::move(*device.failure));
    return true;
}

// What the read check of the Xbox 360 dump means for the run: it goes on
// unless the read is damaged. A damaged read fails the run, unless its
// damage is the console's own and the run was asked to go on past it,
// which it then warns of. Where the dump would not mount for a page that
// fails its EDC check, the mount tells that, as the first fault a reader
// leaves, unless each such page is one the check names: a page of a file
// or the root dropped all 0x00.
bool Generation::checkTheRead()
{
    const std::vector<ReadCheck::Damage> damage = DamagedRead::withoutTheChipsOwnMarks(xboxDamage, outcome.xboxMerge);
    if (damage.empty() || mountTellsBetter(*xbox, damage))
        return true;
    const bool theConsoles = DamagedRead::isTheConsoles(damage, outcome.xboxMerge);
    if (theConsoles && options.acceptLostData) {
        outcome.warnings.push_back(DamagedRead::lossAccepted(xboxFile, damage));
        outcome.carriesLoss = true;
        return true;
    }
    outcome.lossMayBeAccepted = theConsoles;
    return fail(DamagedRead::refuseToGenerate(xboxFile, damage, outcome.xboxMerge.readCount, theConsoles));
}

// Generates the image in place of the Xbox 360 dump, keeping first what a
// failure or the report needs of the dumps as loaded.
bool Generation::generateImage()
{
    const std::string& xboxPath = xboxReads.front();
    if (xboxReads.size() > 1 || xboxPath == Disk::standardInput)
        loadedXbox = copyOf(*xbox);
    const XboxAgain xboxAgain = [&] {
        return loadedXbox.get() != nullptr ? copyOf(*loadedXbox) : XNandFlashUPtr(new XNandFlash(xboxPath, disk));
    };
    if (deviceReads.front() == Disk::standardInput)
        deviceAsRead = copyOf(*device.image);
    deviceMap = chipMapOf(*device.image);
    const bool deviceLikeAConsole = looksLikeAConsoleDump(*device.image, &*reference);
    RunListener listener(outcome.changes);
    try {
        generateTellingWhatFailed(xbox, device.image, listener, xboxAgain, device.badBlocks);
    } catch (const Exception&) {
        return fail(currentFailure(listener.currentStep() == Velarin::Step::mountDevice ? deviceFile : xboxFile));
    }
    if (deviceLikeAConsole)
        outcome.warnings.push_back(deviceHoldsFileSystemWarning(deviceReads.front()));
    // The Halvorn dump is needed for nothing else, and the check runs without it.
    device.image.reset();
    return true;
}

// Nothing is put in place unless the new image proves right. It is checked
// on a second thread while it is written ahead where nothing shows it, so
// that a refused image, or a run stopped before the image is in place,
// leaves no file of it. What the check finds comes from what the Xbox 360
// dump holds.
bool Generation::checkImageWhileWritingAhead()
{
    std::future<std::vector<ImageCheck::Finding>> checkTask =
        std::async(std::launch::async | std::launch::deferred,
                   [this] { return ImageCheck::run(*xbox, device.badBlocks, &*reference); });
    pendingSave.emplace(xbox->getPage(0, 0), xbox->getImageSize(), outputPath, disk);
    std::vector<ImageCheck::Finding> findings;
    if (!attempt(outcome.failure, xboxFile, [&] { findings = checkTask.get(); }))
        return false;
    if (findings.empty())
        return true;
    const bool rootShadowed = std::any_of(findings.begin(), findings.end(), [](const ImageCheck::Finding& f) {
        return f.kind == ImageCheck::Finding::Kind::shadowedRoot;
    });
    return fail(plainRefusal(FailureKind::other, Headline::imageCheckFailed, xboxFile, failedCheckReason(findings),
                             rootShadowed ? shadowedRootHint : unsafeImageHint));
}

// Keeps a dump read from standard input beside the image, then puts the
// image in place. The file that saving replaces is kept beside it first,
// whatever it is: all of it, also where a dump's file holds more than its
// image; a dump that was the replaced file is then its kept copy.
bool Generation::putInPlace()
{
    dumps = reportedDumps(xboxReads, deviceReads);
    if (!keepStandardInput(dumps, loadedXbox.get(), deviceAsRead.get(), outputPath, outcome, disk))
        return false;
    const std::string& xboxPath = xboxReads.front();
    const std::string& devicePath = deviceReads.front();
    const bool replacesXbox = namesOneFile(outputPath, xboxPath, disk);
    const bool replacesDevice = namesOneFile(outputPath, devicePath, disk);
    const char* const replacedRole = replacesXbox ? Role::xbox : replacesDevice ? Role::device : nullptr;
    if (!finishSave(*pendingSave, {Role::output, outputPath}, replacedRole, outcome))
        return false;
    if (const std::optional<std::string>& kept = pendingSave->keptCopy())
        for (ReportedDump& dump : dumps)
            if ((replacesXbox && dump.input.path == xboxPath) || (replacesDevice && dump.input.path == devicePath))
                dump.keepIn(*kept, keptWhenReplaced);
    return true;
}

// Tells how to check the saved image and writes the report beside it.
void Generation::writeTheReport()
{
    outcome.verifyCommand = verifyCommand(outputPath, dumps);
    writeReport(outcome, dumps, outputPath, *xbox, deviceMap, disk);
}

} // namespace

GenerateRun::Outcome GenerateRun::run(const std::vector<std::string>& xboxReads,
                                      const std::vector<std::string>& deviceReads, const std::string& outputPath,
                                      const Options& options, Disk& disk)
{
    return Generation(xboxReads, deviceReads, outputPath, options, disk).run();
}

} // namespace Velarin
