/*
 * Translates between field values and their bits in a page the caller owns, editing in place and
 * keeping no state between calls. Setters for the fields that computeEdc covers leave the stored
 * EDC as it was. After the last such change, pass computeEdc's result to setEdc, or hasValidEdc
 * may turn false.
 */
#include "PageSpare.h"

#include "ByteOrder.h"
#include "Edc.h"

namespace Velarin::PageSpare {

namespace {

constexpr unsigned blockIdOffset = pageDataSize + 0;
constexpr unsigned sequenceLowOffset = pageDataSize + 2;
constexpr unsigned markerOffset = pageDataSize + 5;
constexpr unsigned sequenceHighOffset = pageDataSize + 6;
constexpr unsigned typeAndEdcOffset = pageDataSize + 12;

constexpr std::uint8_t blockTypeMask = 0x3F;
constexpr unsigned edcShift = 6;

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
    // Widened before shifting, since a promoted int shifted by 24 could reach the sign bit. Spare
    // bytes 78 56 34 at 2-4 and 12 at 6 give 0x12345678.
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
    // The byte's top two bits are the EDC's lowest two and must survive: 0xC5 given type 0x30
    // becomes 0xF0.
    byte = static_cast<std::uint8_t>((byte & ~blockTypeMask) | (type & blockTypeMask));
}

std::uint32_t getEdc(const std::uint8_t* page)
{
    return ByteOrder::readLittle32(page + typeAndEdcOffset) >> edcShift;
}

void setEdc(std::uint8_t* page, std::uint32_t edc)
{
    std::uint8_t* word = page + typeAndEdcOffset;
    // The type is read back before the word is overwritten. EDC bits above the 26th are shifted
    // out; EDC 1 with type 0x30 stores 0x70.
    ByteOrder::writeLittle32(word, edc << edcShift | (word[0] & blockTypeMask));
}

std::uint32_t computeEdc(const std::uint8_t* page)
{
    return Edc::compute(page);
}

bool hasValidEdc(const std::uint8_t* page)
{
    return computeEdc(page) == getEdc(page);
}

} // namespace Velarin::PageSpare
