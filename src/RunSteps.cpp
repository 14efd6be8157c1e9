#include "RunSteps.h"

#include "Disk.h"
#include "Hints.h"
#include "Text.h"
#include "Wording.h"
#include "XFlashLayout.h"

#include <cstring>

namespace Velarin {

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
    Wording::checkTwoReads() + ".";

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
    // Without a replaced role the file was no input of this run, so the hint lets the user delete
    // it; windowHint stays empty and both front ends show the same words.
    if (replacedRole == nullptr)
        return {output.role, output.path, reason,
                "'" + kept + "' holds what was there before: delete it once you are sure you need it no more."};
    const std::string keepSafe = "Keep '" + kept + "' safe: it holds the " + replacedRole + " as this run read it";
    return notice(output, std::string("is the ") + replacedRole + ": " + reason,
                  {keepSafe + ", and verify needs it.", keepSafe + "."});
}

} // namespace

XNandFlashUPtr loadDump(const RunFile& file, std::vector<Notice>& warnings, Disk& disk)
{
    XNandFlashUPtr image(new XNandFlash(file.path, disk));
    const std::uint64_t fileBytes = image->getLoadedFileSize();
    // Only a longer file is warned about here, and the image is still returned.
    if (fileBytes > image->getImageSize())
        warnings.push_back(notice(file, describeDumpSize(fileBytes, image->getImageSize()),
                                  dumpSizeHint(fileBytes, image->getImageSize())));
    return image;
}

bool namesOneFile(const std::string& first, const std::string& second, Disk& disk)
{
    // Equal spellings settle it without asking the disk.
    return first == second || disk.sameFile(first, second);
}

bool finishSave(FileSave::PendingSave& save, const RunFile& output, const char* replacedRole, RunOutcome& outcome)
{
    const bool saved = attempt(outcome.failure, output, [&] { save.finish(); });
    if (save.keptCopy())
        outcome.warnings.push_back(keptWarning(output, replacedRole, *save.keptCopy()));
    return saved;
}

bool saveBeside(const RunFile& file, const std::uint8_t* data, std::size_t size, RunOutcome& outcome, Disk& disk)
{
    std::optional<std::string> kept;
    const bool saved = attempt(outcome.failure, file, [&] { kept = FileSave::saveFile(file.path, data, size, disk); });
    if (kept)
        outcome.warnings.push_back(keptWarning(file, nullptr, *kept));
    return saved;
}

bool sameBytes(const XNandFlash& first, const XNandFlash& second)
{
    // Compares the images as one run of bytes from their first page. The length comes from
    // `first`, so `second` must hold at least as many bytes.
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
    // Compares each file with those before it, so for paths a, b, a the pair refused is earlier 0,
    // later 2. The whole check ends before the first load.
    for (std::size_t later = 1; later < files.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (namesOneFile(files[earlier].path, files[later].path, disk)) {
                outcome.failure = refuseRepeated(earlier, later);
                return {};
            }
    std::vector<XNandFlashUPtr> dumps;
    dumps.reserve(files.size());
    // A failed load drops the dumps loaded so far, but their warnings stay in `outcome`. An empty
    // list of files also returns no dumps, so a caller tells failure by outcome.failure.
    for (const RunFile& file : files)
        if (!attempt(outcome.failure, file, [&] { dumps.push_back(loadDump(file, outcome.warnings, disk)); }))
            return {};
    return dumps;
}

std::vector<XNandFlashUPtr> loadDistinctDumps(const RunFile& first, const RunFile& second, RunOutcome& outcome,
                                              const std::string& reason, const std::string& hint, Disk& disk)
{
    // Two files make only one pair, so the lambda needs no indices. It captures by reference,
    // which holds because it is called only during this call.
    return loadDistinctDumps({first, second}, outcome,
                             [&](std::size_t, std::size_t) { return misuse(second, reason, hint); }, disk);
}

} // namespace Velarin
