// Byte-by-byte access to multi-byte values stored on flash, independent of
// the host's byte order. The spare fields are little-endian; the block table
// and the directory records are big-endian.
#pragma once

#include <cstdint>

namespace Velarin::ByteOrder {

// The first byte is the low one: 0xE8, 0x03 reads as 1000. Reading single bytes also means the
// address needs no alignment.
inline std::uint16_t readLittle16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// The cast keeps the low 8 bits, so the shift picks which half goes into each byte.
inline void writeLittle16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Each byte is widened before it is shifted. As a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
inline std::uint32_t readLittle32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The counterpart of readLittle32: 0x12345678 is stored as 0x78, 0x56, 0x34, 0x12.
inline void writeLittle32(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// The first byte is the high one: 0x03, 0xE8 reads as 1000, where readLittle16 would give 0xE803.
inline std::uint16_t readBig16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline void writeBig16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

// Widened before shifting for the same reason as in readLittle32.
inline std::uint32_t readBig32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// Stores 0x12345678 as 0x12, 0x34, 0x56, 0x78, the order readBig32 expects.
inline void writeBig32(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

} // namespace Velarin::ByteOrder
