#include "PageSpare.h"

#include "ByteOrder.h"

#include <array>

namespace Velarin::PageSpare {

namespace {

constexpr unsigned blockIdOffset = pageDataSize + 0;
constexpr unsigned sequenceLowOffset = pageDataSize + 2;
constexpr unsigned markerOffset = pageDataSize + 5;
constexpr unsigned sequenceHighOffset = pageDataSize + 6;
constexpr unsigned typeAndEdcOffset = pageDataSize + 12;

constexpr std::uint8_t blockTypeMask = 0x3F;
constexpr unsigned edcShift = 6;

// The EDC is a reflected CRC with this polynomial over the inverted page
// words, consumed from bit 0 upward.
constexpr std::uint32_t edcPolynomial = 0x34AA2AC;

// Whole bytes the EDC consumes: the data and spare bytes 0-11. Of byte 12
// only the six block-type bits follow.
constexpr unsigned edcWholeBytes = typeAndEdcOffset;
constexpr unsigned edcTailBits = 6;

constexpr std::uint32_t shiftBit(std::uint32_t edc, unsigned bit)
{
    return ((edc ^ bit) & 1) != 0 ? (edc >> 1) ^ edcPolynomial : edc >> 1;
}

// Slicing-by-8 tables: slice[k][b] is the register contribution of byte b
// followed by k zero bytes.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables makeSliceTables()
{
    SliceTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint32_t edc = byte;
        for (int bit = 0; bit < 8; ++bit)
            edc = shiftBit(edc, 0);
        tables[0][byte] = edc;
    }
    for (unsigned k = 1; k < tables.size(); ++k)
        for (unsigned byte = 0; byte < 256; ++byte)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFF];
    return tables;
}

constexpr SliceTables slice = makeSliceTables();

} // namespace

std::uint16_t getBlockId(const std::uint8_t* page)
{
    return ByteOrder::readLittle16(page + blockIdOffset);
}

void setBlockId(std::uint8_t* page, std::uint16_t id)
{
    ByteOrder::writeLittle16(page + blockIdOffset, id);
}

std::uint32_t getSequence(const std::uint8_t* page)
{
    const std::uint8_t* low = page + sequenceLowOffset;
    return static_cast<std::uint32_t>(low[0]) | static_cast<std::uint32_t>(low[1]) << 8 |
           static_cast<std::uint32_t>(low[2]) << 16 |
           static_cast<std::uint32_t>(page[sequenceHighOffset]) << 24;
}

void setSequence(std::uint8_t* page, std::uint32_t sequence)
{
    std::uint8_t* low = page + sequenceLowOffset;
    low[0] = static_cast<std::uint8_t>(sequence);
    low[1] = static_cast<std::uint8_t>(sequence >> 8);
    low[2] = static_cast<std::uint8_t>(sequence >> 16);
    page[sequenceHighOffset] = static_cast<std::uint8_t>(sequence >> 24);
}

std::uint8_t getBadBlockMarker(const std::uint8_t* page)
{
    return page[markerOffset];
}

void setBadBlockMarker(std::uint8_t* page, std::uint8_t marker)
{
    page[markerOffset] = marker;
}

std::uint8_t getBlockType(const std::uint8_t* page)
{
    return page[typeAndEdcOffset] & blockTypeMask;
}

void setBlockType(std::uint8_t* page, std::uint8_t type)
{
    std::uint8_t& byte = page[typeAndEdcOffset];
    byte = static_cast<std::uint8_t>((byte & ~blockTypeMask) | (type & blockTypeMask));
}

std::uint32_t getEdc(const std::uint8_t* page)
{
    return ByteOrder::readLittle32(page + typeAndEdcOffset) >> edcShift;
}

void setEdc(std::uint8_t* page, std::uint32_t edc)
{
    std::uint8_t* word = page + typeAndEdcOffset;
    ByteOrder::writeLittle32(word, edc << edcShift | (word[0] & blockTypeMask));
}

std::uint32_t computeEdc(const std::uint8_t* page)
{
    std::uint32_t edc = 0;
    unsigned offset = 0;
    for (; offset + 8 <= edcWholeBytes; offset += 8) {
        const std::uint32_t low = edc ^ ~ByteOrder::readLittle32(page + offset);
        const std::uint32_t high = ~ByteOrder::readLittle32(page + offset + 4);
        edc = slice[7][low & 0xFF] ^ slice[6][(low >> 8) & 0xFF] ^ slice[5][(low >> 16) & 0xFF] ^
              slice[4][low >> 24] ^ slice[3][high & 0xFF] ^ slice[2][(high >> 8) & 0xFF] ^
              slice[1][(high >> 16) & 0xFF] ^ slice[0][high >> 24];
    }
    for (; offset < edcWholeBytes; ++offset)
        edc = (edc >> 8) ^ slice[0][(edc ^ static_cast<std::uint8_t>(~page[offset])) & 0xFF];
    const unsigned tail = static_cast<std::uint8_t>(~page[typeAndEdcOffset]);
    for (unsigned bit = 0; bit < edcTailBits; ++bit)
        edc = shiftBit(edc, (tail >> bit) & 1);
    return ~edc & edcMask;
}

bool hasValidEdc(const std::uint8_t* page)
{
    return computeEdc(page) == getEdc(page);
}

} // namespace Velarin::PageSpare
