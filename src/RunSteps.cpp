#include "RunSteps.h"

#include "Disk.h"
#include "Hints.h"
#include "Text.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Velarin {

std::string Role::read(std::size_t index)
{
    return "read " + std::to_string(index + 1);
}

namespace {

const char* const sourceFile = ".\\src\\RunSteps";

// More blocks read as bad than this, of 1024, and the chip was not read at
// all: a real chip has a few dozen at most.
constexpr std::size_t mostBlocks = XNandFlash::blocks / 2;

// --- What the steps tell the user --------------------------------------------

const char* const blankReason = "is blank: every byte is 0xFF, as on an erased chip";
const char* const blankHint = "This file holds no data: read the console's NAND again, and check the reader's "
                              "connections if that read is blank too.";
const Hint readAgainHint =
    std::string("The reader did not read the chip: check its connections and power, read the NAND again and ") +
    Hints::checkTwoReads + ".";

std::string allZeroReason(std::uint32_t blocks)
{
    return "every byte is 0x00, so all " + Text::grouped(blocks) + " blocks read as bad";
}

std::string mostlyBadReason(std::size_t bad, std::uint32_t blocks)
{
    return Text::grouped(bad) + " of " + Text::grouped(blocks) + " blocks read as bad (bad-block marker 0x00)";
}

Notice keptWarning(const RunFile& output, const char* replacedRole, const std::string& kept)
{
    const std::string reason = "the file it held is kept as '" + kept + "'";
    if (replacedRole == nullptr)
        return {output.role, output.path, reason,
                "'" + kept + "' holds what was there before: delete it once you are sure you need it no more."};
    const std::string keepSafe = "Keep '" + kept + "' safe: it holds the " + replacedRole + " as this run read it";
    return notice(output, std::string("is the ") + replacedRole + ": " + reason,
                  {keepSafe + ", and verify needs it.", keepSafe + "."});
}

} // namespace

std::string describeNotice(const char* title, const Notice& notice)
{
    return title + notice.role + ": " + notice.reason + "\n" + notice.hintFor(FrontEnd::window) + "\n";
}

bool looksLikeAConsoleDump(const XNandFlash& device, const XboxReference* xbox)
{
    const XFlashLayout::BlockScan scan = XFlashLayout::scanBlocks(device, true);
    if (!scan.rootBlock || scan.rootSequence == 0)
        return false;
    const XFlashLayout::BlockTable table = XFlashLayout::readBlockTable(device, *scan.rootBlock);
    // A console stands in for a bad block of a file: the table keeps the
    // block in its file's chain. An image frees each block it marks bad,
    // though a reserve block may go on naming it.
    const auto standsIn = [&](const std::pair<const XFlashLayout::Block, XFlashLayout::Block>& remap) {
        const std::uint16_t entry = table[remap.first];
        return scan.badBlocks.count(remap.first) != 0 && !XFlashLayout::isFreeEntry(entry) &&
               !XFlashLayout::isReservedEntry(entry);
    };
    if (std::any_of(scan.remaps.begin(), scan.remaps.end(), standsIn))
        return true;
    return xbox != nullptr && *scan.rootBlock == xbox->getRootBlock() && scan.rootSequence == xbox->getRootSequence() &&
           scan.badBlocks == xbox->getBadBlocks() && table == xbox->getBlockTable();
}

Notice deviceHoldsFileSystemWarning(const std::string& devicePath)
{
    return {Role::device, devicePath,
            "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
            "Make sure it was read from the Halvorn chip, not from the console."};
}

Notice deviceIsTheXboxDumpWarning(const std::string& devicePath)
{
    return {Role::device, devicePath,
            std::string("is byte-identical to the ") + Role::xbox + ": was the same file chosen twice?",
            "Choose the dump read from the Halvorn chip."};
}

std::string describeFailure(const Failure& failure)
{
    return describeNotice("Reason: ", failure);
}

std::string describeWarning(const Notice& warning)
{
    return describeNotice("Warning: ", warning);
}

namespace {

// --- The steps ---------------------------------------------------------------

Failure failureOf(const Exception& error, const RunFile& file, FailureKind kind, Headline headline)
{
    return Failure{{file.role, file.path, error.getReason(), error.getHint(), error.getWindowHint()},
                   kind,
                   headline,
                   error.getFile(),
                   error.getLine()};
}

} // namespace

Notice notice(const RunFile& file, const std::string& reason, const Hint& hint)
{
    return {file.role, file.path, reason, hint.forCommandLine(), hint.forWindow()};
}

Failure currentFailure(const RunFile& file)
{
    // The order of the window's message boxes: most derived first.
    try {
        throw;
    } catch (const IOError& error) {
        return failureOf(error, {file.role, error.getPath()}, FailureKind::io, Headline::ioError);
    } catch (const LostBlockError& error) {
        return failureOf(error, file, FailureKind::lostBlock, Headline::inconsistency);
    } catch (const OutOfBlocksError& error) {
        return failureOf(error, file, FailureKind::outOfBlocks, Headline::outOfBlocks);
    } catch (const Exception& error) {
        return failureOf(error, file, FailureKind::other, Headline::unhandled);
    }
}

Failure refusal(const char* decidedIn, int line, const RunFile& file, const std::string& reason,
                const Hint& hint)
{
    return Failure{notice(file, reason, hint), FailureKind::other, Headline::unhandled, decidedIn, line};
}

Failure plainRefusal(FailureKind kind, Headline headline, const RunFile& file, const std::string& reason,
                     const Hint& hint)
{
    return Failure{notice(file, reason, hint), kind, headline};
}

Failure misuse(const RunFile& file, const std::string& reason, const Hint& hint)
{
    return Failure{notice(file, reason, hint), FailureKind::misuse, Headline::none};
}

XNandFlashUPtr loadDump(const RunFile& file, std::vector<Notice>& warnings, Disk& disk)
{
    XNandFlashUPtr image(new XNandFlash(file.path, disk));
    const std::uint64_t fileBytes = image->getLoadedFileSize();
    if (fileBytes > image->getImageSize())
        warnings.push_back(notice(file, describeDumpSize(fileBytes, image->getImageSize()),
                                  dumpSizeHint(fileBytes, image->getImageSize())));
    return image;
}

bool namesOneFile(const std::string& first, const std::string& second, Disk& disk)
{
    return first == second || disk.sameFile(first, second);
}

bool finishSave(NandFlash::PendingSave& save, const RunFile& output, const char* replacedRole, RunOutcome& outcome)
{
    const bool saved = attempt(outcome.failure, output, [&] { save.finish(); });
    if (save.keptCopy())
        outcome.warnings.push_back(keptWarning(output, replacedRole, *save.keptCopy()));
    return saved;
}

bool saveBeside(const RunFile& file, const std::uint8_t* data, std::size_t size, RunOutcome& outcome, Disk& disk)
{
    std::optional<std::string> kept;
    const bool saved = attempt(outcome.failure, file, [&] { kept = NandFlash::saveFile(file.path, data, size, disk); });
    if (kept)
        outcome.warnings.push_back(keptWarning(file, nullptr, *kept));
    return saved;
}

bool sameBytes(const XNandFlash& first, const XNandFlash& second)
{
    return std::memcmp(first.getPage(0, 0), second.getPage(0, 0), first.getImageSize()) == 0;
}

void requireReadable(const XNandFlash& image, bool console)
{
    const auto allAre = [&](std::uint8_t value) {
        return XFlashLayout::holdsOnly(image.getPage(0, 0), image.getImageSize(), value);
    };
    if (console && allAre(0xFF))
        throw Exception(sourceFile, __LINE__, blankReason, blankHint);
    if (allAre(0x00))
        throw Exception(sourceFile, __LINE__, allZeroReason(image.getBlockCount()), readAgainHint);
    const std::size_t bad = XFlashLayout::markedBadBlocks(image).size();
    if (bad > mostBlocks)
        throw Exception(sourceFile, __LINE__, mostlyBadReason(bad, image.getBlockCount()), readAgainHint);
}

std::vector<XNandFlashUPtr> loadDistinctDumps(
    const std::vector<RunFile>& files, RunOutcome& outcome,
    const std::function<Failure(std::size_t earlier, std::size_t later)>& refuseRepeated, Disk& disk)
{
    for (std::size_t later = 1; later < files.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (namesOneFile(files[earlier].path, files[later].path, disk)) {
                outcome.failure = refuseRepeated(earlier, later);
                return {};
            }
    std::vector<XNandFlashUPtr> dumps;
    dumps.reserve(files.size());
    for (const RunFile& file : files)
        if (!attempt(outcome.failure, file, [&] { dumps.push_back(loadDump(file, outcome.warnings, disk)); }))
            return {};
    return dumps;
}

std::vector<XNandFlashUPtr> loadDistinctDumps(const RunFile& first, const RunFile& second, RunOutcome& outcome,
                                              const std::string& reason, const std::string& hint, Disk& disk)
{
    return loadDistinctDumps({first, second}, outcome,
                             [&](std::size_t, std::size_t) { return misuse(second, reason, hint); }, disk);
}

// --- Commands to run next -------------------------------------------------

std::string shellWord(const std::string& path, Shell shell)
{
    // Characters no shell reads as anything but themselves. A comma and an
    // at sign are not among them on Windows: PowerShell reads lists and
    // splats there.
    const char* const plainPunctuation = shell == Shell::posix ? "/._-+,:@%" : "/\\._-:";
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr(plainPunctuation, c) != nullptr;
    });
    if (plain)
        return path;
    if (shell == Shell::windows) {
        // The command prompt knows only double quotes, and PowerShell takes
        // them too; no Windows file name holds one.
        return '"' + path + '"';
    }
    std::string word = "'";
    for (const char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string cliCommand(const std::string& command, const std::vector<std::string>& paths,
                       const std::vector<OptionPath>& options)
{
    const bool optionLike = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
        return path.rfind('-', 0) == 0 && path != Disk::standardInput;
    });
    std::string given;
    for (const OptionPath& option : options)
        given += std::string(" ") + option.option + " " + shellWord(option.path, systemShell);
    std::string text = "velarin-cli " + command + (optionLike ? given + " --" : "");
    for (const std::string& path : paths)
        text += " " + shellWord(path, systemShell);
    return optionLike ? text : text + given;
}

std::string cliCommand(const std::string& command, const std::vector<std::string>& paths)
{
    return cliCommand(command, paths, {});
}

} // namespace Velarin
