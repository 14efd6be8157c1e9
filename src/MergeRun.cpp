#include "MergeRun.h"

#include "Text.h"
#include "XFlashLayout.h"

namespace Velarin {

namespace {

// --- What merge tells its user -------------------------------------------------

std::string outputIsAReadReason(std::size_t read)
{
    return "OUTPUT is read " + std::to_string(read + 1) + ": merge never writes over one of its reads";
}
const char* const outputIsAReadHint = "Choose another name for OUTPUT: a merge never writes over one of its reads.";

std::string repeatedReadReason(std::size_t earlier, std::size_t later)
{
    return "read " + std::to_string(later + 1) + " is the same file as read " + std::to_string(earlier + 1);
}
const char* const repeatedReadHint = "Give each read once: a file given twice would count twice in a majority.";

Notice failingPagesWarning(const std::vector<XFlashLayout::PageAddress>& pages, const std::string& outputPath)
{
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

} // namespace

MergeRun::Outcome MergeRun::run(const std::vector<std::string>& readPaths, const std::string& outputPath, Disk& disk)
{
    Outcome outcome;
    if (const std::optional<std::size_t> read = findOutputAmongReads(readPaths, outputPath, disk)) {
        outcome.failure = misuse({}, outputIsAReadReason(*read), outputIsAReadHint);
        return outcome;
    }
    std::vector<RunFile> readFiles;
    for (std::size_t read = 0; read < readPaths.size(); ++read)
        readFiles.push_back({Role::read(read), readPaths[read]});
    const XNandFlashUPtr merged = mergeReads(readFiles, outcome.decisions, outcome, disk);
    if (merged.get() == nullptr)
        return outcome;
    NandFlash::PendingSave save(*merged, outputPath, disk);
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
    std::vector<XNandFlashUPtr> images =
        loadDistinctDumps(reads, outcome, [](std::size_t earlier, std::size_t later) {
            return misuse({}, repeatedReadReason(earlier, later), repeatedReadHint);
        }, disk);
    decisions = DumpMerge::Decisions();
    decisions.readCount = images.size();
    if (images.size() < 2)
        return images.empty() ? XNandFlashUPtr() : std::move(images[0]);
    std::vector<XNandFlash*> loaded;
    for (const XNandFlashUPtr& image : images)
        loaded.push_back(image.get());
    decisions = DumpMerge::merge(loaded);
    return decisions.resolved() ? std::move(images[0]) : XNandFlashUPtr();
}

std::optional<std::size_t> MergeRun::findOutputAmongReads(const std::vector<std::string>& readPaths,
                                                         const std::string& outputPath, Disk& disk)
{
    for (std::size_t read = 0; read < readPaths.size(); ++read)
        if (namesOneFile(readPaths[read], outputPath, disk))
            return read;
    return std::nullopt;
}

} // namespace Velarin
