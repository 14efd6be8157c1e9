#include "Edc.h"

#include "ByteOrder.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#define VELARIN_HAVE_CARRYLESS 1
#include <immintrin.h>
#endif

namespace Velarin::Edc {

namespace {

// Spare byte 12: the block type in its six low bits, the EDC above them.
constexpr unsigned typeByteOffset = 512 + 12;
constexpr std::uint8_t blockTypeMask = 0x3F;

// The EDC is a reflected CRC with this polynomial over the inverted page
// words, consumed from bit 0 upward.
constexpr std::uint32_t edcPolynomial = 0x34AA2AC;

// Whole bytes the EDC consumes: the data and spare bytes 0-11. Of byte 12
// only the six block-type bits follow.
constexpr unsigned edcWholeBytes = typeByteOffset;
constexpr unsigned edcTailBits = 6;

constexpr std::uint32_t shiftBit(std::uint32_t edc, unsigned bit)
{
    return ((edc ^ bit) & 1) != 0 ? (edc >> 1) ^ edcPolynomial : edc >> 1;
}

// The register after `count` zero bits: the table entry of its low bits.
constexpr std::uint32_t shiftZeros(std::uint32_t edc, unsigned count)
{
    for (unsigned bit = 0; bit < count; ++bit)
        edc = shiftBit(edc, 0);
    return edc;
}

// Slicing-by-8 tables: slice[k][b] is the register contribution of byte b
// followed by k zero bytes.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables makeSliceTables()
{
    SliceTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte)
        tables[0][byte] = shiftZeros(byte, 8);
    for (unsigned k = 1; k < tables.size(); ++k)
        for (unsigned byte = 0; byte < 256; ++byte)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFF];
    return tables;
}

constexpr SliceTables slice = makeSliceTables();

// tail[b]: the register contribution of the six block-type bits b.
constexpr std::array<std::uint32_t, 64> makeTailTable()
{
    std::array<std::uint32_t, 64> table{};
    for (unsigned bits = 0; bits < table.size(); ++bits)
        table[bits] = shiftZeros(bits, edcTailBits);
    return table;
}

constexpr std::array<std::uint32_t, 64> tail = makeTailTable();

// Consumes `count` whole bytes, each XORed with `invert` first, eight at a time.
std::uint32_t consumeBytes(std::uint32_t edc, const std::uint8_t* bytes, unsigned count, std::uint8_t invert)
{
    unsigned offset = 0;
    const std::uint32_t invertWord = invert * 0x01010101u;
    for (; offset + 8 <= count; offset += 8) {
        const std::uint32_t low = edc ^ ByteOrder::readLittle32(bytes + offset) ^ invertWord;
        const std::uint32_t high = ByteOrder::readLittle32(bytes + offset + 4) ^ invertWord;
        edc = slice[7][low & 0xFF] ^ slice[6][(low >> 8) & 0xFF] ^ slice[5][(low >> 16) & 0xFF] ^
              slice[4][low >> 24] ^ slice[3][high & 0xFF] ^ slice[2][(high >> 8) & 0xFF] ^
              slice[1][(high >> 16) & 0xFF] ^ slice[0][high >> 24];
    }
    for (; offset < count; ++offset)
        edc = (edc >> 8) ^ slice[0][(edc ^ bytes[offset] ^ invert) & 0xFF];
    return edc;
}

// The six block-type bits of spare byte 12 end the stream; then the result.
std::uint32_t finishEdc(std::uint32_t edc, const std::uint8_t* page)
{
    const unsigned typeBits = static_cast<std::uint8_t>(~page[typeByteOffset]) & blockTypeMask;
    edc = (edc >> edcTailBits) ^ tail[(edc ^ typeBits) & blockTypeMask];
    return ~edc & mask;
}

#ifdef VELARIN_HAVE_CARRYLESS

// The EDC register is a reflected CRC-32 with the generator G(x) = x^32 +
// g(x), g being the polynomial bit-reversed into normal order. Folding keeps
// a 128-bit remainder congruent to the bytes so far, multiplying its halves
// by x^n mod G with carry-less products.
constexpr std::uint32_t reverse32(std::uint32_t value)
{
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit)
        reversed |= ((value >> bit) & 1u) << (31 - bit);
    return reversed;
}

// x^n mod G, as a 64-bit reflected operand (coefficient of x^d at bit 63 - d).
// A reflected carry-less product comes out multiplied by x, so the folds use
// x^(n-1) to multiply by x^n.
constexpr std::uint64_t foldConstant(unsigned n)
{
    const std::uint32_t g = reverse32(edcPolynomial);
    std::uint32_t remainder = 1;
    for (unsigned i = 0; i < n - 1; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 31) != 0 ? g : 0);
    std::uint64_t reflected = 0;
    for (int degree = 0; degree < 32; ++degree)
        reflected |= static_cast<std::uint64_t>((remainder >> degree) & 1u) << (63 - degree);
    return reflected;
}

// Multiplies by x^(bits) the 128-bit remainder whose low half holds the higher degrees.
constexpr std::uint64_t foldBy512High = foldConstant(512 + 64);
constexpr std::uint64_t foldBy512Low = foldConstant(512);
constexpr std::uint64_t foldBy128High = foldConstant(128 + 64);
constexpr std::uint64_t foldBy128Low = foldConstant(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i remainder, __m128i constants, __m128i next)
{
    const __m128i high = _mm_clmulepi64_si128(remainder, constants, 0x00);
    const __m128i low = _mm_clmulepi64_si128(remainder, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse2"))) std::uint32_t carrylessEdc(const std::uint8_t* page)
{
    const __m128i ones = _mm_set1_epi32(-1);
    const auto block = [&](unsigned offset) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(page + offset)), ones);
    };
    // 524 whole bytes: 32 blocks of 16 after a first block of 12. Zero bits in
    // front of the stream leave the register at 0, so the first block is
    // padded with four zero bytes at its start.
    constexpr unsigned firstBlockBytes = edcWholeBytes % 16;
    const __m128i first = _mm_slli_si128(block(0), 16 - firstBlockBytes);

    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(foldBy512Low), static_cast<long long>(foldBy512High));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(foldBy128Low), static_cast<long long>(foldBy128High));
    __m128i lane0 = first;
    __m128i lane1 = block(firstBlockBytes);
    __m128i lane2 = block(firstBlockBytes + 16);
    __m128i lane3 = block(firstBlockBytes + 32);
    unsigned offset = firstBlockBytes + 48;
    for (; offset + 64 <= edcWholeBytes; offset += 64) {
        lane0 = fold(lane0, by512, block(offset));
        lane1 = fold(lane1, by512, block(offset + 16));
        lane2 = fold(lane2, by512, block(offset + 32));
        lane3 = fold(lane3, by512, block(offset + 48));
    }
    __m128i remainder = fold(fold(fold(lane0, by128, lane1), by128, lane2), by128, lane3);
    for (; offset < edcWholeBytes; offset += 16)
        remainder = fold(remainder, by128, block(offset));

    // The register after the stream so far is that of the remainder's 16 bytes.
    std::uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), remainder);
    return finishEdc(consumeBytes(0, folded, 16, 0), page);
}

#endif

using Implementation = std::uint32_t (*)(const std::uint8_t*);

Implementation choose()
{
    return carrylessAvailable() ? carryless : portable;
}

} // namespace

std::uint32_t compute(const std::uint8_t* page)
{
    static const Implementation chosen = choose();
    return chosen(page);
}

std::uint32_t portable(const std::uint8_t* page)
{
    return finishEdc(consumeBytes(0, page, edcWholeBytes, 0xFF), page);
}

#ifdef VELARIN_HAVE_CARRYLESS
std::uint32_t carryless(const std::uint8_t* page)
{
    return carrylessEdc(page);
}

bool carrylessAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}
#else
std::uint32_t carryless(const std::uint8_t* page)
{
    return portable(page);
}

bool carrylessAvailable()
{
    return false;
}
#endif

} // namespace Velarin::Edc
