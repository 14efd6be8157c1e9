/*
 * Checks read-backs of a flashed Halvorn chip against the image that was flashed, and puts the
 * outcome into words. CheckFlashRun::run refuses a read-back that is the image's own file, loads
 * the image, merges the read-backs into one, refuses a merged read of some other chip, and then
 * compares the two. A step that cannot go on sets outcome.failure, and the comparison runs only
 * while that is empty, so an empty list of differences means a match only when there is no
 * failure. A verdict on the chip is also added to the image's report, if one stands beside it.
 */
#include "CheckFlashRun.h"

#include "CliCommand.h"
#include "DeviceDump.h"
#include "DumpFile.h"
#include "FileSave.h"
#include "Hints.h"
#include "MergeRun.h"
#include "RunReport.h"
#include "RunSteps.h"
#include "Text.h"

#include <algorithm>

namespace Velarin {

namespace {

// Goes with __LINE__ into each IOError thrown here, to tell where it arose.
const char* const sourceFile = ".\\src\\CheckFlashRun";

using Difference = FlashCheck::Difference;
using Meaning = FlashCheck::Meaning;

// --- What the check tells its user --------------------------------------------

const char* const readBackIsTheImageReason = "is the image's own file: the chip's read-back must be a new read of "
                                             "the chip, made after flashing";
// For a file that is no read of the flashed chip at all.
const char* const readTheFlashedChipHint = "Read the flashed Halvorn chip into a new file and check that read.";

std::string unresolvedReason(const DumpMerge::Decisions& decisions)
{
    // Two reads that leave three pages open give "the 2 read-backs leave 3 pages unresolved".
    return "the " + Text::counted(decisions.readCount, "read-back", "read-backs") + " leave " +
           Text::counted(decisions.count(DumpMerge::Decision::unresolved), "page", "pages") +
           " unresolved: the chip cannot be confirmed to hold the image there";
}
// A Hint holds two wordings of one piece of advice: the first for the command line, the second for
// a user who is asked for the files. Keep both in step when changing either.
const Hint unresolvedHint("Read the chip again and add the read to the others: another read settles each "
                          "unresolved page by its EDC check or by majority.",
                          "Read the chip again into a new file and add it when asked: another read settles each "
                          "unresolved page.");

// What the read-back shows at a place, for one page or several of one block.
std::string whatItShows(Difference::Kind kind, bool several)
{
    // There is no default case, so that a compiler can warn when a new kind has no text. The kinds
    // about a mark or a new bad block ignore `several`, as their words speak of a whole block.
    switch (kind) {
    case Difference::Kind::failsEdc:
        return several ? "fail their EDC check in the read-back: misread" : "fails its EDC check in the read-back: "
                                                                           "misread";
    case Difference::Kind::readsDropped:
        return std::string(several ? "read" : "reads") + " all 0x00, as a reader returns a page it dropped: misread";
    case Difference::Kind::otherBytes:
        return std::string(several ? "hold" : "holds") + " other bytes than the image's, which pass the EDC check: "
                                                         "not flashed as the image has it";
    case Difference::Kind::readsErased:
        return std::string(several ? "read" : "reads") + " erased where the image holds data: not flashed";
    case Difference::Kind::markReadsGood:
        return "is bad on the image but reads good: the console would take it for a good block";
    case Difference::Kind::markUnclear:
        return "is bad on the image, and its bad-block marker reads neither good nor bad: misread";
    case Difference::Kind::newBadBlock:
        // Leaves the switch for the return after it, which gives the function a value on every
        // path.
        break;
    }
    return "is good on the image but reads bad: the chip has a new bad block";
}

std::string ownerText(const Difference& place)
{
    // The root goes before a file name; a place that belongs to neither gets no addition.
    if (place.inRoot)
        return " (the file system's root)";
    return place.file.empty() ? std::string() : " (file " + Text::printable(place.file) + ")";
}

// "Block 40", "Block 40, page 3", "Block 40, pages 3-7".
std::string whereText(const Difference& first, const Difference& last)
{
    std::string text = "Block " + std::to_string(first.block);
    // A place without a page concerns the block as a whole.
    if (!first.page)
        return text;
    if (first.page == last.page)
        return text + ", page " + std::to_string(*first.page);
    // Reading last.page needs no check of its own: continues joins only places that both have a
    // page.
    return text + ", pages " + std::to_string(*first.page) + "-" + std::to_string(*last.page);
}

bool continues(const Difference& run, const Difference& next)
{
    // `run` is the last place of the run so far, not its first: pages 3, 4 and 5 join one by one,
    // while 3 and 5 alone stay apart. Places without a page never join.
    return next.block == run.block && next.kind == run.kind && run.page && next.page && *next.page == *run.page + 1;
}

bool anyMeans(const std::vector<Difference>& differences, Meaning meaning)
{
    return std::any_of(differences.begin(), differences.end(),
                       [meaning](const Difference& place) { return place.meaning() == meaning; });
}

std::size_t countBlocks(const std::vector<Difference>& differences)
{
    // Counts the changes of block from one place to the next, so places of one block must stand
    // side by side: blocks 40, 40, 41 give 2, but 40, 41, 40 would give 3. The test for the first
    // place comes first because it has no predecessor to look at.
    std::size_t blocks = 0;
    for (auto place = differences.begin(); place != differences.end(); ++place)
        blocks += place == differences.begin() || std::prev(place)->block != place->block ? 1 : 0;
    return blocks;
}

// Flashing the same image again would not help here: it was generated for a chip on which this
// block was good.
const Hint newBadBlockHint(
    "The chip has a new bad block: read the whole chip again, generate a new image from the console's dump and that "
    "read with velarin-cli generate, and flash the new image.",
    "The chip has a new bad block: read the whole chip again, give that read as the Halvorn dump, generate a new "
    "image and flash it.");
const char* const notHeldHint = "Flash the image onto the chip again, read the chip back and check that read.";

Hint misreadHint(const std::string& imagePath, const std::vector<std::string>& readBacks)
{
    // The command repeats the image and then the read-backs in the order given, so the user only
    // has to add the new path at the end.
    std::vector<std::string> paths{imagePath};
    paths.insert(paths.end(), readBacks.begin(), readBacks.end());
    return Hint("Read the chip again into a new file, which settles each page it holds whole, and run this with that "
                "file's path added at the end: " +
                    cliCommand("check-flash", paths),
                "Read the chip again into a new file and add it when asked: a read that holds a page whole settles "
                "it.");
}

std::string otherChipReason(const DumpMerge::ReadPair& pair)
{
    // Index 0 is the image, because refuseOtherRead passes it to compare first; swapping the two
    // there would make this text count the read-back's pages instead.
    return "is no read of a chip that holds this image: it differs from the image in " +
           Text::counted(pair.differing, "page", "pages") + ", and holds other data or none in " +
           Text::grouped(pair.lacking[0]) + " of the image's " +
           Text::counted(pair.data[0], "page of data", "pages of data");
}
const Hint otherChipHint("Check that the read is of the Halvorn chip you flashed, and that IMAGE is the image you "
                         "flashed onto it; if both are, flash the image onto the chip again.",
                         "Check that the read is of the Halvorn chip you flashed, and that the image is the one you "
                         "flashed onto it; if both are, flash the image onto the chip again.");
const char* const consoleDumpReason = "holds a console's own remaps (reserve blocks standing in for bad blocks): it "
                                      "is a dump of a console, not a read of the flashed Halvorn chip";

// A read-back that is plainly no read of a chip that was flashed with the
// image, told before its pages are: a read of another chip, of a chip
// never flashed with the image, or a console's dump.
std::optional<Failure> refuseOtherRead(XNandFlash& image, XNandFlash& readBack, const RunFile& file)
{
    // Asked before the comparison, so that a console's dump is told as such, even where it also
    // differs enough from the image to pass for another chip.
    if (looksLikeAConsoleDump(readBack, nullptr))
        return plainRefusal(FailureKind::unmergeable, Headline::chipUnconfirmed, file, consoleDumpReason,
                            readTheFlashedChipHint);
    const std::optional<DumpMerge::ReadPair> pair =
        DumpMerge::compare({&image, &readBack}).firstOfDifferentChips();
    if (pair)
        return plainRefusal(FailureKind::unmergeable, Headline::chipDoesNotHoldImage, file, otherChipReason(*pair),
                            otherChipHint);
    // The read may still differ from the image in some pages; those are left to FlashCheck, which
    // tells them place by place.
    return std::nullopt;
}

// How many places the report lists.
constexpr std::size_t reportedPlaces = 64;

std::string otherImageReason(const std::string& imagePath)
{
    return "is the report of another image than '" + imagePath + "': the check's verdict was not added to it";
}
const char* const otherImageHint = "Keep each image's report beside it, under the image's name with .txt added.";

// The report's text, when one stands beside the image, whole.
std::optional<std::string> readReport(const std::string& reportPath, Disk& disk)
{
    // Having no report is an ordinary case, told apart from a failed read, which throws.
    if (!disk.isRegularFile(reportPath))
        return std::nullopt;
    std::string text;
    // The file may arrive in several pieces, so each is appended.
    const Result<std::uint64_t> read = DumpFile::readThrough(
        reportPath, [&](const std::uint8_t* data, std::size_t size) { text.append(data, data + size); }, disk);
    // Thrown rather than returned: the attempt in addToReport turns it into a warning. What was
    // read up to then is dropped with `text`.
    if (!read.ok())
        throw IOError(sourceFile, __LINE__, reportPath, read.status().message(), readingHint(read.status().cause()));
    return text;
}

// What the check found, for the report: the read-backs, what their merge
// decided, and the verdict with what to do. A read-back from standard
// input, which is read once, is told by what was read of it: `readBack`.
std::string reportSection(const CheckFlashRun::Outcome& outcome, const std::vector<RunFile>& readBacks,
                          const XNandFlash* readBack, const std::string& imagePath, Disk& disk)
{
    std::string text = "\nCheck of the flashed chip, made " + RunReport::now() + ":\n";
    std::vector<std::string> paths;
    for (const RunFile& read : readBacks) {
        // A read-back from a path is read once more here for its digest.
        text += RunReport::inputLines({read.role, read.path}, read.path == Disk::standardInput && readBack != nullptr
                                                                  ? RunReport::digestOf(*readBack)
                                                                  : RunReport::digestFile(read.path, disk));
        // Gathered for notHeldNotice, which may repeat them in a command to run.
        paths.push_back(read.path);
    }
    text += describeReadBackMerge(outcome.merge);
    // Must be asked before the differences: a refused read was never compared, so its list is
    // empty too and would otherwise be reported as a chip that holds the image.
    if (outcome.failure)
        return text + "Verdict: " + outcome.failure->role + ": " + outcome.failure->reason + ".\nWhat to do: " +
               outcome.failure->hint + "\n";
    // With no failure, an empty list means that the comparison ran and found nothing.
    if (outcome.differences.empty())
        return text + holdsText();
    const Notice verdict = notHeldNotice(outcome, paths, imagePath);
    return text + describeFlashDifferences(outcome.differences, reportedPlaces) + "Verdict: " + verdict.reason +
           ".\nWhat to do: " + verdict.hint + "\n";
}

// Adds the check's verdict to the image's report, when one stands beside
// the image and names its digest. A report that cannot be read or written
// is told in a warning: the verdict stands all the same.
void addToReport(CheckFlashRun::Outcome& outcome, const XNandFlash& image, const std::string& imagePath,
                 const std::vector<RunFile>& readBacks, const XNandFlash* readBack, Disk& disk)
{
    // The report's place follows from the image's path, so an image that was moved without its
    // report simply has none.
    const RunFile report{Role::report, RunReport::pathFor(imagePath)};
    // Kept apart from outcome.failure, so that trouble with the report cannot replace the verdict
    // on the chip.
    std::optional<Failure> failed;
    attempt(failed, report, [&] {
        const std::optional<std::string> text = readReport(report.path, disk);
        if (!text)
            return;
        // Looks for the image's digest in hex followed by two spaces. A report without it speaks
        // of other bytes, even if its name fits, and is left as it is.
        if (text->find(Sha256::hex(RunReport::digestOf(image).digest) + "  ") == std::string::npos) {
            outcome.warnings.push_back({report.role, report.path, otherImageReason(imagePath), otherImageHint});
            return;
        }
        // The old text is kept whole and the new section goes at its end, so repeated checks stand
        // in the order they were made.
        const std::string added = *text + reportSection(outcome, readBacks, readBack, imagePath, disk);
        // The report only grows: nothing it held is lost, so no copy of it is kept.
        const Status saved =
            DumpFile::replace(report.path, reinterpret_cast<const std::uint8_t*>(added.data()), added.size(), disk);
        if (!saved.ok())
            throw IOError(sourceFile, __LINE__, report.path, saved.message(),
                          FileSave::writingHint(saved.cause(), "the report"));
        // Set only after the save has succeeded; addedToReport takes it as proof that the section
        // is in the file.
        outcome.report = report.path;
    });
    // The reason is reworded as a warning, while the path and the hint are passed on unchanged.
    if (failed)
        outcome.warnings.push_back({failed->role, failed->path, "was not added to: " + failed->reason, failed->hint});
}

} // namespace

std::string describeFlashDifferences(const std::vector<Difference>& differences, std::size_t listed)
{
    std::string text;
    std::size_t lines = 0;
    // Each round covers one run of adjoining pages, from `first` to `last` inclusive, and writes
    // one line for it.
    for (auto first = differences.begin(); first != differences.end();) {
        auto last = first;
        // The end is tested before the next place is read; the run then grows from its current
        // last place.
        while (std::next(last) != differences.end() && continues(*last, *std::next(last)))
            ++last;
        // The limit counts lines, the remainder counts places. With `listed` 1, pages 3-7 of block
        // 40 and pages 1-2 of block 41 give one line and then "... and 2 more places".
        if (lines++ == listed) {
            const std::size_t left = static_cast<std::size_t>(differences.end() - first);
            return text + "... and " + Text::counted(left, "more place", "more places") + "\n";
        }
        text += whereText(*first, *last) + ownerText(*first) + ": " + whatItShows(first->kind, first != last) + "\n";
        // `last` belongs to the run just told, so the next one starts behind it; each round moves
        // on by at least one place.
        first = std::next(last);
    }
    return text;
}

std::string describeReadBackMerge(const DumpMerge::Decisions& decisions)
{
    // A single read-back was not merged with anything, so there is nothing to tell.
    if (decisions.readCount < 2)
        return std::string();
    // No decided pages among two or more reads means that they did not differ anywhere.
    return "Read-backs merged: " +
           (decisions.pages.empty() ? std::string("the reads are identical.\n") : describeDecisions(decisions));
}

std::string holdsText()
{
    return "The chip holds the image: every page of its good blocks reads back as the image's, and each block the "
           "image marks bad reads bad.\n";
}

std::string addedToReport(const CheckFlashRun::Outcome& outcome)
{
    // Empty when no section was added, whether there was no report or it could not be used; the
    // warnings tell the latter.
    return outcome.report ? "Added to the report: " + *outcome.report + "\n" : std::string();
}

Notice notHeldNotice(const CheckFlashRun::Outcome& outcome, const std::vector<std::string>& readBacks,
                     const std::string& imagePath)
{
    // Needs at least one difference and at least one read-back: with no differences the text would
    // still claim a verdict against the chip, and front() needs an element.
    const std::vector<Difference>& differences = outcome.differences;
    const bool newBadBlock = anyMeans(differences, Meaning::newBadBlock);
    const bool notHeld = anyMeans(differences, Meaning::notHeld);
    // Places and blocks are counted apart: pages 3 and 4 of block 40 and the mark of block 41 make
    // 3 places in 2 blocks.
    const std::string reason =
        std::string(outcome.onlyMisread() ? "the chip cannot be confirmed to hold the image: "
                                          : "the chip does not hold the image: ") +
        Text::counted(differences.size(), "place differs", "places differ") + " in " +
        Text::counted(countBlocks(differences), "block", "blocks");
    // The gravest finding decides the advice. A new bad block calls for a new image, which makes
    // flashing the old one again pointless; data that is not held calls for flashing, which no
    // further read can replace; reading again is enough only when neither is present.
    const Hint hint = newBadBlock ? newBadBlockHint : notHeld ? notHeldHint : misreadHint(imagePath, readBacks);
    // Several read-backs are named in the plural, but the notice carries the path of the first.
    return notice({readBacks.size() == 1 ? Role::readBack : Role::readBack + std::string("s"), readBacks.front()},
                  reason, hint);
}

bool CheckFlashRun::Outcome::onlyMisread() const
{
    // Also true for an empty list, so callers have to rule that out before taking it for a
    // misread.
    return std::all_of(differences.begin(), differences.end(),
                       [](const Difference& place) { return place.meaning() == Meaning::misread; });
}

bool CheckFlashRun::Outcome::anotherReadMaySettle() const
{
    // Unresolved pages are asked about first and on their own, since run sets a failure for them
    // and the second condition would turn them down. Otherwise another read helps only if every
    // difference is a misread: it cannot undo a new bad block or missing data.
    return !merge.resolved() || (!failure && !differences.empty() && onlyMisread());
}

CheckFlashRun::Outcome CheckFlashRun::run(const std::string& imagePath, const std::vector<std::string>& readBacks,
                                          Disk& disk)
{
    Outcome outcome;
    const RunFile imageFile{Role::image, imagePath};
    const std::vector<RunFile> files = MergeRun::readFiles(Role::readBack, readBacks);
    // Checked before anything is loaded: the image compared with itself would match and seem to
    // confirm a chip that nobody read.
    for (const RunFile& file : files)
        if (namesOneFile(file.path, imagePath, disk)) {
            outcome.failure = plainRefusal(FailureKind::misuse, Headline::notANewReadBack, file,
                                           readBackIsTheImageReason, readTheFlashedChipHint);
            return outcome;
        }
    XNandFlashUPtr image;
    // Without the image there is nothing to compare, and no verdict for a report either.
    if (!attempt(outcome.failure, imageFile, [&] { image = loadDump(imageFile, outcome.warnings, disk); }))
        return outcome;
    // A null result has two meanings: a read that failed, with outcome.failure set, or reads that
    // leave pages undecided, with no failure yet. The next test tells them apart and gives the
    // second its own refusal.
    const XNandFlashUPtr readBack = MergeRun::mergeReads(files, outcome.merge, outcome, disk);
    if (readBack.get() == nullptr && !outcome.failure)
        outcome.failure = plainRefusal(FailureKind::unmergeable, Headline::readsUndecided, files.front(),
                                       unresolvedReason(outcome.merge), unresolvedHint);
    else if (readBack.get() != nullptr)
        outcome.failure = refuseOtherRead(*image, *readBack, MergeRun::dumpFile(Role::readBack, readBacks));
    // Compared only once the read is accepted as one of this chip; otherwise the differences of a
    // foreign chip would be listed as places where flashing went wrong.
    if (readBack.get() != nullptr && !outcome.failure)
        outcome.differences = FlashCheck::run(*image, *readBack);
    // Each verdict on the chip goes into the image's report, also one that
    // cannot confirm it; a read-back that could not be read tells nothing.
    if (!outcome.failure || outcome.failure->kind == FailureKind::unmergeable)
        addToReport(outcome, *image, imagePath, files, readBack.get(), disk);
    return outcome;
}

} // namespace Velarin
