// Turns a fuzzer's input into a damaged Xbox 360 dump: edits applied over a
// consistent builder-made image, so that most inputs get past the first
// EDC check and reach the file system's deeper paths.
//
// The input is a list of sections, each a kind byte, a 16-bit little-endian
// length and that many payload bytes:
//   0 table      bytes written over the root's block table (pages 0, 2, 4, 6)
//   1 directory  bytes written over the root's directory records (odd pages)
//   2 spare      block (2), page (1), then up to 16 bytes over that page's spare
//   3 data       block (2), page (1), offset (2), then bytes over the data area
//   4 device     block (2), marker (1): a page-0 marker on the Halvorn dump
//   5 break      block (2), page (1): leave that page's EDC wrong
// Pages changed by sections 0 to 3 get a fresh EDC unless a later section 5
// breaks it.
#pragma once

#include "NandFlash.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velarin::Fuzzing {

struct Edits {
    // Page-0 markers for the Halvorn dump, in input order.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> deviceMarkers;
};

// The consistent image that the edits start from.
const std::vector<std::uint8_t>& baseImage();
constexpr std::uint16_t baseRootBlock = 1;

// A fresh copy of the base image with the input's edits applied.
XNandFlashUPtr editedImage(const std::uint8_t* data, std::size_t size, Edits& edits);

// A blank Halvorn dump carrying the given page-0 markers.
XNandFlashUPtr deviceImage(const Edits& edits);

} // namespace Velarin::Fuzzing
