#include "MergeRun.h"

#include "DamagedRead.h"
#include "FileSave.h"
#include "Hints.h"
#include "ReadCheck.h"
#include "RunSteps.h"
#include "Text.h"
#include "Wording.h"
#include "XFlashLayout.h"

namespace Velarin {

namespace {

// --- What merge tells its user -------------------------------------------------

// "read 2 'b.bin'".
std::string named(const RunFile& file)
{
    return file.role + " '" + file.path + "'";
}

// "read 1 'a.bin', read 2 'b.bin' and read 4 'd.bin'".
std::string namedList(const std::vector<const RunFile*>& files)
{
    return Text::joined(files, [](const RunFile* file) { return named(*file); });
}

// Continues a sentence whose subject is the output file, which run passes to misuse beside it; the
// read is named only here.
std::string outputIsAReadReason(const RunFile& read)
{
    return "is " + named(read) + ": merge never writes over one of its reads";
}
const char* const outputIsAReadHint = "Choose another name for OUTPUT: a merge never writes over one of its reads.";

// The subject is the later of the two reads, so the text has to name only the earlier one.
std::string repeatedReadReason(const RunFile& earlier)
{
    return "is the same file as " + named(earlier);
}
const char* const repeatedReadHint = "Give each read once: a file given twice would count twice in a majority.";

// Where no one read is of another chip, the window's user gives the row its
// reads again.
const std::string oneChipInWindow = std::string("Right-click the dump's field, choose \"") +
                                    Wording::clearReadsItem + "\", and give the row only reads of one chip.";

// How the window takes one read off its row: "right-click the row's field,
// choose "Remove read", then "b.bin"", the read named by its file's name as
// the row's menu lists it.
std::string removeReadInWindow(const RunFile& read)
{
    const std::size_t separator = read.path.find_last_of(folderSeparators);
    return std::string("right-click the row's field, choose \"") + Wording::removeReadItem + "\", then \"" +
           read.path.substr(separator + 1) + "\"";
}

// "they differ in 16,930 pages, and ...": what shows two reads to be of different chips.
std::string differentChipsEvidence(const DumpMerge::ReadPair& pair, const std::vector<RunFile>& reads)
{
    // Side 0 stands for pair.first and side 1 for pair.second, in the pair's counts as in the
    // reads. A side with 8,000 lacking of 9,000 gives "8,000 of read 1's 9,000".
    const auto lacking = [&](std::size_t side) {
        return Text::grouped(pair.lacking[side]) + " of " + reads[side == 0 ? pair.first : pair.second].role +
               "'s " + Text::grouped(pair.data[side]);
    };
    return "they differ in " + Text::counted(pair.differing, "page", "pages") +
           ", and where one holds data that passes its EDC check, the other mostly holds other data or none (" +
           lacking(0) + ", " + lacking(1) + ")";
}

// For when no single read can be blamed: both reads of the pair are the subject, so the refusal is
// made without a file of its own.
std::string differentChipsReason(const DumpMerge::ReadPair& pair, const std::vector<RunFile>& reads)
{
    return namedList({&reads[pair.first], &reads[pair.second]}) + " are reads of different chips: " +
           differentChipsEvidence(pair, reads);
}
// Has to stay below oneChipInWindow: both are initialised at start-up in the order they stand, and
// this one reads the other.
const Hint differentChipsHint(
    "Merge only reads of one chip: check which console or Halvorn chip each file was read from.",
    "Check which console or Halvorn chip each file was read from. " + oneChipInWindow);

std::string otherChipReason(std::size_t odd, const DumpMerge::ReadPair& pair, const std::vector<RunFile>& reads)
{
    std::vector<const RunFile*> others;
    for (std::size_t read = 0; read < reads.size(); ++read)
        if (read != odd)
            others.push_back(&reads[read]);
    // The evidence is that of one pair, so the read after "with" is the pair's other member. For
    // the pair (0, 2) and odd 2, pair.first is not odd and read 0 is named.
    return "is a read of another chip than " + namedList(others) + ": with " +
           named(reads[pair.first == odd ? pair.second : pair.first]) + ", " + differentChipsEvidence(pair, reads);
}

Hint otherChipHint(const RunFile& odd)
{
    return {"Leave " + odd.role + " out of the merge: merge only reads of one chip.",
            "Take this read off the dump's row (" + removeReadInWindow(odd) +
                "): give the row only reads of one chip."};
}

Notice outlierWarning(const RunFile& read, const DumpMerge::Agreement& agreement, std::size_t outlier)
{
    return notice(read,
                  "differs from every other read in " + Text::grouped(agreement.unique[outlier]) + " of the " +
                      Text::counted(agreement.pagesCompared, "page", "pages") +
                      " that hold data: its reader misread it throughout (a stuck bit or a loose contact)",
                  {"Leave " + read.role + " out of the merge; if the other reads do not merge without it, read the "
                   "chip again.",
                   "Next time, take this read off the dump's row (" + removeReadInWindow(read) +
                       "); if the others do not merge without it, read the chip again."});
}

// A read blank where the others hold data agrees with them only in what
// it lacks: it confirms little, and the merge rests on the other reads alone.
Notice littleHeldWarning(const RunFile& read, const DumpMerge::Agreement& agreement, std::size_t little)
{
    return notice(read,
                  "holds blank " + Text::grouped(agreement.blankOfOthersData[little]) + " of the " +
                      Text::counted(agreement.othersData[little], "page", "pages") +
                      " that hold data in the other reads: its reader read little or nothing (or it is a blank "
                      "chip), so it confirmed little",
                  {"Leave " + read.role + " out of the merge and read the chip again.",
                   "Next time, take this read off the dump's row (" + removeReadInWindow(read) +
                       "), and read the chip again."});
}

// The dump that several reads merge into, named with its first read, which holds it.
std::string mergedRole(const char* dumpRole, std::size_t reads)
{
    return std::string(dumpRole) + " merged from " + Text::counted(reads, "read", "reads");
}

std::string dumpUnresolvedReason(const DumpMerge::Decisions& decisions)
{
    return "its " + Text::counted(decisions.readCount, "read", "reads") + " cannot be merged: " +
           Text::counted(decisions.count(DumpMerge::Decision::unresolved), "page is", "pages are") +
           " left unresolved";
}

Hint dumpUnresolvedHint(const char* readOption)
{
    return Hint(std::string("Nothing was written. Read the chip again and add the read with one more ") + readOption +
                    ": another read can settle each unresolved page.",
                "Nothing was written. Read the chip again and " + Wording::addReadInWindow() +
                    ": another read can settle each unresolved page.");
}

// Says that nothing was written, which holds because mergeReads returns no dump while a page is
// unresolved and run then ends before the save.
std::string unresolvedReason(const DumpMerge::Decisions& decisions)
{
    const std::size_t pages = decisions.count(DumpMerge::Decision::unresolved);
    const std::size_t blocks = decisions.countBlocks(DumpMerge::Decision::unresolved);
    return "the reads leave " + Text::counted(pages, "page", "pages") + " in " +
           Text::counted(blocks, "block", "blocks") + " unresolved: nothing was written";
}
const char* const unresolvedHint =
    "Read the chip again and add the read: a further read settles a page by its EDC check or by majority.";

Notice failingPagesWarning(const std::vector<XFlashLayout::PageAddress>& pages, const std::string& outputPath)
{
    // Handed to someOf as its limit, while pages.size() still tells the full count. Within this
    // function the constant hides the function named() above.
    constexpr std::size_t named = 5;
    const std::string reason =
        Text::counted(pages.size(), "page of a good block fails", "pages of good blocks fail") +
        " the EDC check in the merged dump: " +
        Text::someOf(pages, named, [](const XFlashLayout::PageAddress& at) {
            return Text::page(at.block, at.page);
        });
    return {Role::output, outputPath, reason,
            "No read holds an intact copy there, so a console's dump merged from these reads does not mount: read "
            "the chip again and add the read to the merge. A Halvorn chip's dump needs only its bad-block markers "
            "and serves as it is."};
}

// The refusal of reads of different chips, naming the read of another
// chip when there is one, else the first pair; none when all are of one chip.
std::optional<Failure> refuseDifferentChips(const DumpMerge::Agreement& agreement, const std::vector<RunFile>& reads)
{
    const std::optional<DumpMerge::ReadPair> pair = agreement.firstOfDifferentChips();
    if (!pair)
        return std::nullopt;
    const std::optional<std::size_t> odd = agreement.otherChip();
    return odd ? plainRefusal(FailureKind::unmergeable, Headline::readsOfDifferentChips, reads[*odd],
                              otherChipReason(*odd, *pair, reads), otherChipHint(reads[*odd]))
               : plainRefusal(FailureKind::unmergeable, Headline::readsOfDifferentChips, {},
                              differentChipsReason(*pair, reads), differentChipsHint);
}

} // namespace

MergeRun::Outcome MergeRun::run(const std::vector<std::string>& readPaths, const std::string& outputPath, Disk& disk)
{
    Outcome outcome;
    std::vector<RunFile> readFiles;
    for (std::size_t read = 0; read < readPaths.size(); ++read)
        readFiles.push_back({Role::read(read), readPaths[read]});
    if (const std::optional<std::size_t> read = findOutputAmongReads(readPaths, outputPath, disk)) {
        outcome.failure = misuse({Role::output, outputPath}, outputIsAReadReason(readFiles[*read]), outputIsAReadHint);
        return outcome;
    }
    const XNandFlashUPtr merged = mergeReads(readFiles, outcome.decisions, outcome, disk);
    if (merged.get() == nullptr)
        return outcome;
    // What every read holds damaged, the merge cannot mend: a new read must.
    if (const std::vector<ReadCheck::Damage> damage =
            DamagedRead::withoutTheChipsOwnMarks(ReadCheck::ofDump(*merged), outcome.decisions);
        !damage.empty()) {
        outcome.failure = DamagedRead::refuseToMerge(damage, outcome.decisions);
        return outcome;
    }
    FileSave::PendingSave save(merged->getPage(0, 0), merged->getImageSize(), outputPath, disk);
    if (!finishSave(save, {Role::output, outputPath}, nullptr, outcome))
        return outcome;
    outcome.written = true;
    const std::vector<XFlashLayout::PageAddress> failingPages =
        XFlashLayout::findEdcFailures(*merged, XFlashLayout::markedBadBlocks(*merged), SIZE_MAX);
    if (!failingPages.empty())
        outcome.warnings.push_back(failingPagesWarning(failingPages, outputPath));
    return outcome;
}

XNandFlashUPtr MergeRun::mergeReads(const std::vector<RunFile>& reads, DumpMerge::Decisions& decisions,
                                   RunOutcome& outcome, Disk& disk)
{
    // The callback words the refusal of a file given twice: the later read is at fault and the
    // earlier one is named in the reason.
    std::vector<XNandFlashUPtr> images =
        loadDistinctDumps(reads, outcome, [&](std::size_t earlier, std::size_t later) {
            return misuse(reads[later], repeatedReadReason(reads[earlier]), repeatedReadHint);
        }, disk);
    // Clears what an earlier merge left. A single read keeps this empty set with a readCount of 1,
    // while two or more get the set that merge returns.
    decisions = DumpMerge::Decisions();
    decisions.readCount = images.size();
    // The failure is not looked at here, so a failed load has to come back as an empty list; two
    // or more images would be merged regardless.
    if (images.size() < 2)
        return images.empty() ? XNandFlashUPtr() : std::move(images[0]);
    std::vector<XNandFlash*> loaded;
    for (const XNandFlashUPtr& image : images)
        loaded.push_back(image.get());
    // Compared before merging, because merge puts its result into the first image and read 1 is
    // then no longer there as it was read.
    const DumpMerge::Agreement agreement = DumpMerge::compare(loaded);
    // Assigns and tests in one step: an empty optional leaves no failure and the merge goes on.
    if ((outcome.failure = refuseDifferentChips(agreement, reads)))
        return XNandFlashUPtr();
    // Both kinds of warning are added before the merge, so they reach the user even when pages
    // stay unresolved.
    for (std::size_t little : agreement.readsHoldingLittle())
        outcome.warnings.push_back(littleHeldWarning(reads[little], agreement, little));
    if (const std::optional<std::size_t> outlier = agreement.outlier())
        outcome.warnings.push_back(outlierWarning(reads[*outlier], agreement, *outlier));
    decisions = DumpMerge::merge(loaded);
    // The first image now holds the merged dump and is handed to the caller; the other reads are
    // freed on return, and with an unresolved page the first one too.
    return decisions.resolved() ? std::move(images[0]) : XNandFlashUPtr();
}

std::string MergeRun::readRole(const char* dumpRole, std::size_t read, std::size_t reads)
{
    return reads == 1 ? std::string(dumpRole) : std::string(dumpRole) + ", " + Role::read(read);
}

std::vector<RunFile> MergeRun::readFiles(const char* dumpRole, const std::vector<std::string>& reads)
{
    std::vector<RunFile> files;
    for (std::size_t read = 0; read < reads.size(); ++read)
        files.push_back({readRole(dumpRole, read, reads.size()), reads[read]});
    return files;
}

RunFile MergeRun::dumpFile(const char* dumpRole, const std::vector<std::string>& reads)
{
    return {reads.size() == 1 ? std::string(dumpRole) : mergedRole(dumpRole, reads.size()), reads.front()};
}

XNandFlashUPtr MergeRun::loadMergedDump(const char* dumpRole, const char* readOption,
                                        const std::vector<std::string>& reads, DumpMerge::Decisions& decisions,
                                        RunOutcome& outcome, Disk& disk)
{
    XNandFlashUPtr dump = mergeReads(readFiles(dumpRole, reads), decisions, outcome, disk);
    if (dump.get() == nullptr && !outcome.failure)
        outcome.failure = plainRefusal(FailureKind::unmergeable, Headline::readsUndecided, dumpFile(dumpRole, reads),
                                       dumpUnresolvedReason(decisions), dumpUnresolvedHint(readOption));
    return dump;
}

Notice MergeRun::unresolvedNotice(const DumpMerge::Decisions& decisions)
{
    return {{}, {}, unresolvedReason(decisions), unresolvedHint};
}

std::optional<std::size_t> MergeRun::findOutputAmongReads(const std::vector<std::string>& readPaths,
                                                         const std::string& outputPath, Disk& disk)
{
    // Stops at the first match, so run names the earliest read that the output would overwrite.
    for (std::size_t read = 0; read < readPaths.size(); ++read)
        if (namesOneFile(readPaths[read], outputPath, disk))
            return read;
    return std::nullopt;
}

} // namespace Velarin
