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
// breaks it. Markers of section 4 go on the Halvorn dump, in input order.
#pragma once

#include "NandFlash.h"
#include "ReadCheck.h"
#include "Velarin.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Velarin::Fuzzing {

// The consistent image that the edits start from.
const std::vector<std::uint8_t>& baseImage();
constexpr std::uint16_t baseRootBlock = 1;

// The two images a run works on, kept from run to run: each run gets the
// base image with its input's edits and a blank Halvorn dump with its
// markers, and hands both back with the blocks that changed, which are
// then put back as they were. Copying whole 17 MB images for every run
// would cost more than the work under test.
class Workspace {
public:
    Workspace();

    // The base image with the input's edits, and the Halvorn dump with the
    // input's page-0 markers.
    void prepare(const std::uint8_t* data, std::size_t size, XNandFlashUPtr& xbox, XNandFlashUPtr& device);
    // Takes both images back, either possibly empty after a failed mount;
    // `changed` are the blocks the run may have changed beyond the edits.
    // Traps unless the Xbox 360 image is then the base image again.
    void restore(XNandFlashUPtr& xbox, XNandFlashUPtr& device, const std::set<unsigned long>& changed);

private:
    void resetXbox(XNandFlash& image, const std::set<unsigned long>& blocks) const;

    XNandFlashUPtr xbox;
    XNandFlashUPtr device;
    std::set<unsigned long> editedBlocks;
    std::set<unsigned long> markedBlocks;
};

// The read check of `image` (ReadCheck::ofDump); traps where it names a
// place off the chip, other than the start block of an empty chain, or
// tells a place in no words.
std::vector<ReadCheck::Damage> checkedRead(const XNandFlash& image);

// Collects every block a file system or the generator reports changing.
class ChangedBlocks : public Velarin::Listener {
public:
    void stepBegins(Velarin::Step) override {}
    void blockRestored(unsigned long block, std::optional<unsigned long> reserve) override;
    void blockRelocated(const XFlashFileSystem::DirectoryEntry&, unsigned long from, unsigned long to) override;
    void blockMarkedBad(unsigned long block) override;

    std::set<unsigned long> blocks{baseRootBlock};
};

} // namespace Velarin::Fuzzing
