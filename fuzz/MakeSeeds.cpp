// Writes seed inputs for the fuzzers into a directory: the base image's own
// tables, and a few edits that reach each kind of section.
#include "FuzzInput.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the three-byte header and the payload. The length goes low byte first, so 2048 bytes are
// written as 0x00, 0x08. A payload must stay below 65536 bytes, as higher bits of its size are
// dropped.
void addSection(Bytes& input, std::uint8_t kind, const Bytes& payload)
{
    input.push_back(kind);
    input.push_back(static_cast<std::uint8_t>(payload.size()));
    input.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    input.insert(input.end(), payload.begin(), payload.end());
}

Bytes rootData(unsigned firstPage, unsigned pages)
{
    const Bytes& image = Velarin::Fuzzing::baseImage();
    Bytes bytes;
    for (unsigned i = 0; i < pages; ++i) {
        // A block is 32 pages of 528 bytes, or 16896. For firstPage 1 and i = 1 this is page 3 of
        // block 1, at 16896 + 1584 = 18480.
        const std::size_t at = Velarin::Fuzzing::baseRootBlock * 16896 + (firstPage + 2 * i) * 528;
        // Only the 512 data bytes are taken, without the spare, as table and directory sections
        // hold data alone.
        bytes.insert(bytes.end(), image.begin() + at, image.begin() + at + 512);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: velarin_fuzz_seeds DIRECTORY\n";
        return 2;
    }
    // The first seed stays empty, which leaves the base image unedited.
    std::vector<Bytes> seeds(6);
    addSection(seeds[1], 0, rootData(0, 4));
    addSection(seeds[2], 1, rootData(1, 2));
    addSection(seeds[3], 4, {11, 0, 0});
    addSection(seeds[3], 4, {40, 0, 0});
    addSection(seeds[3], 4, {100, 0, 0});
    addSection(seeds[4], 2, {0xE8, 0x03, 0, 40, 0});           // reserve 1000 names block 40
    addSection(seeds[4], 3, {12, 0, 5, 0, 0, 'x', 'y'});
    addSection(seeds[5], 5, {20, 0, 3});
    addSection(seeds[5], 4, {1, 0, 0});
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
    return 0;
}
