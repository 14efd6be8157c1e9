// Digests of raw pages, which let the image check compare an image with the
// Xbox 360 dump it was made from without keeping a copy of the dump: a
// page's digest as it is, and as moving the page to another block leaves
// it, with the block id and the EDC left out, which a move rewrites.
//
// Two pages that differ in a single 8-byte word of their bytes always get
// different digests; other pages that differ share one only by a 64-bit
// chance. Digests tell pages apart within one process and are never stored:
// the words are read in host order.
#pragma once

#include "NandFlash.h"
#include "XFlashLayout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velarin::PageDigests {

struct PageDigest {
    std::uint64_t raw;
    std::uint64_t moved;
};

PageDigest digest(const std::uint8_t* page);
// digest(page).moved alone.
std::uint64_t movedDigest(const std::uint8_t* page);

// The digest of an erased page (XFlashLayout::erasedPage).
const PageDigest& erasedDigest();

// The digests of every page of an image, or their raw halves alone: the
// digest of page `page` of block `block` at pageIndex(block, page).
std::vector<PageDigest> digests(const XNandFlash& image);
std::vector<std::uint64_t> rawDigests(const XNandFlash& image);

constexpr std::size_t pageIndex(XFlashLayout::Block block, std::uint32_t page)
{
    return block * XNandFlash::pagesInBlock + page;
}

} // namespace Velarin::PageDigests
