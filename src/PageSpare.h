// The bookkeeping fields in the 16-byte spare area of a raw 528-byte page,
// and the page's 26-bit error-detection code (EDC), which the Edc unit
// computes. Every function works on a caller's buffer holding one whole
// raw page; none checks its argument or can fail. Field positions are fixed offsets into the raw page:
//
//   spare byte  0-1   block id, little-endian
//   spare byte  2-4,6 sequence number, little-endian, byte 5 skipped
//   spare byte  5     bad-block marker
//   spare byte 12-15  little-endian word W: block type in bits 0-5, EDC in bits 6-31
#pragma once

#include <cstdint>

namespace Velarin::PageSpare {

constexpr unsigned pageDataSize = 512;

constexpr std::uint8_t goodBlockMarker = 0xFF;
constexpr std::uint8_t badBlockMarker = 0x00;
constexpr std::uint8_t rootBlockType = 0x30;

std::uint16_t getBlockId(const std::uint8_t* page);
void setBlockId(std::uint8_t* page, std::uint16_t id);

std::uint32_t getSequence(const std::uint8_t* page);
void setSequence(std::uint8_t* page, std::uint32_t sequence);

std::uint8_t getBadBlockMarker(const std::uint8_t* page);
void setBadBlockMarker(std::uint8_t* page, std::uint8_t marker);

std::uint8_t getBlockType(const std::uint8_t* page);
void setBlockType(std::uint8_t* page, std::uint8_t type);

std::uint32_t getEdc(const std::uint8_t* page);
void setEdc(std::uint8_t* page, std::uint32_t edc);

// The EDC over the data bytes, spare bytes 0-11 and the block type; the
// stored EDC itself never enters it.
std::uint32_t computeEdc(const std::uint8_t* page);

// True when the EDC computed over the page equals the one stored in it.
bool hasValidEdc(const std::uint8_t* page);

} // namespace Velarin::PageSpare
