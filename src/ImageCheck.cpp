#include "ImageCheck.h"

#include "ImageComparison.h"
#include "PageDigests.h"
#include "PageSpare.h"
#include "XFlashFileSystem.h"

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\ImageCheck";

using Finding = ImageCheck::Finding;
using PageDigests::pageIndex;
using PageDigests::PageDigest;

constexpr std::uint32_t pagesInBlock = XNandFlash::pagesInBlock;

// --- Texts ------------------------------------------------------------------

std::string doesNotMountText(const std::string& reason)
{
    return "the image does not mount: " + reason;
}

// --- The mount --------------------------------------------------------------

// The first page of a good block whose EDC check fails. A page that is the
// same as that of a good block of the reference passed its check there.
std::optional<XFlashFileSystem::PageAddress> firstEdcFailure(const XNandFlash& image,
                                                             const std::set<unsigned long>& badBlocks,
                                                             const std::vector<std::uint64_t>& digests,
                                                             const std::vector<PageDigest>* referencePages,
                                                             const std::set<XFlashLayout::Block>* referenceBad)
{
    for (std::uint32_t block = 0; block < image.getBlockCount(); ++block) {
        if (badBlocks.count(block) != 0)
            continue;
        const bool checkedBefore = referencePages != nullptr && referenceBad->count(block) == 0;
        for (std::uint32_t page = 0; page < pagesInBlock; ++page) {
            const std::size_t index = pageIndex(block, page);
            if (checkedBefore && digests[index] == (*referencePages)[index].raw)
                continue;
            if (!PageSpare::hasValidEdc(image.getPage(block, page)))
                return XFlashFileSystem::PageAddress{block, page};
        }
    }
    return std::nullopt;
}

} // namespace

std::set<unsigned long> ImageCheck::readBadBlocks(const XNandFlash& device)
{
    return XFlashLayout::readFileSystemOrThrow(device, false, sourceFile, __LINE__).badBlocks;
}

std::vector<ImageCheck::Finding> ImageCheck::run(const XNandFlash& image,
                                                 const std::set<unsigned long>& deviceBadBlocks,
                                                 const Reference* reference)
{
    using XFlashLayout::MountFailure;
    const std::vector<std::uint64_t> digests = PageDigests::rawDigests(image);
    const std::vector<PageDigest>* referencePages = reference != nullptr ? &reference->getPageDigests() : nullptr;
    const std::set<XFlashLayout::Block>* referenceBad = reference != nullptr ? &reference->getBadBlocks() : nullptr;
    const auto firstFailingPage = [&](const XNandFlash& flash, const std::set<unsigned long>& badBlocks) {
        return firstEdcFailure(flash, badBlocks, digests, referencePages, referenceBad);
    };
    const XFlashLayout::FileSystemView decoded = XFlashLayout::readFileSystem(image, true, firstFailingPage);

    std::vector<Finding> findings;
    const auto doesNotMount = [&findings](const MountFailure& failure) {
        const auto page = failure.page;
        findings.push_back(Finding{Finding::Kind::doesNotMount, doesNotMountText(failure.reason),
                                   page ? std::optional<unsigned long>(page->block) : std::nullopt,
                                   page ? std::optional<unsigned long>(page->page) : std::nullopt, std::string()});
    };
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

    comparison.checkBadBlockMarks();
    comparison.checkForBadBlocksInUse();
    if (reference != nullptr)
        comparison.compareWithReference(*reference, digests);
    return findings;
}

} // namespace Velarin
