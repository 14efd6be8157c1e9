/*
 * Checks an image in stages that build on one another: mount it with parsing, compare its bad
 * blocks with the chip's, look at the marks, the root and the file chains, and last compare it
 * with the Xbox 360 dump when one is given. The mount's result feeds an ImageComparison, which
 * appends to the list of findings handed back to the caller. An image that fails to mount ends the
 * run early with a finding, whereas readBadBlocks throws for a dump that fails.
 */
#include "ImageCheck.h"

#include "Finding.h"
#include "ImageComparison.h"
#include "PageDigests.h"
#include "XFlashLayout.h"

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\ImageCheck";

using PageDigests::pageIndex;
using PageDigests::PageDigest;

// --- Texts ------------------------------------------------------------------

std::string doesNotMountText(const std::string& reason)
{
    return "the image does not mount: " + reason;
}

// --- The mount --------------------------------------------------------------

// The first page of a good block whose EDC check fails. A page that is the
// same as that of a good block of the reference passed its check there.
std::optional<XFlashLayout::PageAddress> firstEdcFailure(const XNandFlash& image,
                                                         const std::set<XFlashLayout::Block>& badBlocks,
                                                         const std::vector<std::uint64_t>& digests,
                                                         const std::vector<PageDigest>* referencePages,
                                                         const std::set<XFlashLayout::Block>* referenceBad)
{
    // run takes both reference pointers from the same XboxReference, so testing one covers the
    // other, which the lambda below dereferences.
    if (referencePages == nullptr)
        return XFlashLayout::findEdcFailure(image, badBlocks);
    // A page may skip its EDC check when its raw digest equals that of the same block and page in
    // the dump and that block is good there. A bad block of the dump gives no such assurance, so
    // its pages don't count.
    return XFlashLayout::findEdcFailure(image, badBlocks, [&](XFlashLayout::Block block, std::uint32_t page) {
        const std::size_t index = pageIndex(block, page);
        return referenceBad->count(block) == 0 && digests[index] == (*referencePages)[index].raw;
    });
}

} // namespace

std::set<XFlashLayout::Block> ImageCheck::readBadBlocks(const XNandFlash& device)
{
    return XFlashLayout::readFileSystemOrThrow(device, false, sourceFile, __LINE__).scan.badBlocks;
}

std::vector<ImageCheck::Finding> ImageCheck::run(const XNandFlash& image,
                                                 const std::set<XFlashLayout::Block>& deviceBadBlocks,
                                                 const XboxReference* reference)
{
    using XFlashLayout::MountFailure;
    // Computed once for the whole image and used twice: to spare EDC checks during the mount and
    // to compare unmoved blocks in compareWithReference.
    const std::vector<std::uint64_t> digests = PageDigests::rawDigests(image);
    const std::vector<PageDigest>* referencePages = reference != nullptr ? &reference->getPageDigests() : nullptr;
    const std::set<XFlashLayout::Block>* referenceBad = reference != nullptr ? &reference->getBadBlocks() : nullptr;
    const auto firstFailingPage = [&](const XNandFlash& flash, const std::set<XFlashLayout::Block>& badBlocks) {
        return firstEdcFailure(flash, badBlocks, digests, referencePages, referenceBad);
    };
    const XFlashLayout::FileSystemView decoded = XFlashLayout::readFileSystem(image, true, firstFailingPage);

    std::vector<Finding> findings;
    const auto doesNotMount = [&findings](const MountFailure& failure) {
        const auto page = failure.page;
        findings.push_back(Finding{Finding::Kind::doesNotMount, doesNotMountText(failure.reason),
                                   page ? std::optional<XFlashLayout::Block>(page->block) : std::nullopt,
                                   page ? std::optional<unsigned long>(page->page) : std::nullopt, std::string()});
    };
    // With invalid markers the bad blocks are not compared. After another kind of mount failure
    // they still are, and the mount's finding follows theirs.
    if (decoded.failure && decoded.failure->kind == MountFailure::Kind::invalidMarkers) {
        doesNotMount(*decoded.failure);
        return findings;
    }
    ImageComparison comparison(image, decoded, deviceBadBlocks, findings);
    comparison.compareBadBlocks();
    if (decoded.failure) {
        doesNotMount(*decoded.failure);
        return findings;
    }

    // The mount has succeeded by now, so the root block that the next checks dereference is
    // present.
    comparison.checkBadBlockMarks();
    comparison.checkForBadBlocksInUse();
    if (reference != nullptr)
        comparison.compareWithReference(*reference, digests);
    return findings;
}

} // namespace Velarin
