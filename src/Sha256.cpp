#include "Sha256.h"

#include "ByteOrder.h"
#include "Exception.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#define VELARIN_HAVE_SHA_EXTENSIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace Velarin {

namespace {

using State = std::array<std::uint32_t, 8>;

const char* const sourceFile = ".\\src\\Sha256";

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes.
constexpr State initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotateRight(std::uint32_t value, unsigned bits)
{
    return value >> bits | value << (32 - bits);
}

// One 64-byte block into the state: the message schedule, then 64 rounds.
void compressBlock(State& state, const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> schedule;
    for (unsigned i = 0; i < 16; ++i)
        schedule[i] = ByteOrder::readBig32(block + 4 * i);
    for (unsigned i = 16; i < 64; ++i) {
        const std::uint32_t early = schedule[i - 15];
        const std::uint32_t late = schedule[i - 2];
        schedule[i] = schedule[i - 16] + (rotateRight(early, 7) ^ rotateRight(early, 18) ^ early >> 3) +
                      schedule[i - 7] + (rotateRight(late, 17) ^ rotateRight(late, 19) ^ late >> 10);
    }

    State working = state;
    auto& [a, b, c, d, e, f, g, h] = working;
    for (unsigned i = 0; i < 64; ++i) {
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + choice +
                                 roundConstants[i] + schedule[i];
        const std::uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] += working[i];
}

void compressPortably(State& state, const std::uint8_t* blocks, std::size_t count)
{
    for (; count > 0; --count, blocks += Sha256::blockBytes)
        compressBlock(state, blocks);
}

#ifdef VELARIN_HAVE_SHA_EXTENSIONS

// sha256rnds2 keeps the working variables in two registers, from the high
// lane down: ABEF holds a, b, e, f and CDGH holds c, d, g, h. Two rounds
// turn ABEF into the next CDGH, so the registers swap roles twice a step.
__attribute__((target("sha,ssse3,sse4.1"))) void compressWithShaExtensions(State& state, const std::uint8_t* blocks,
                                                                           std::size_t count)
{
    const auto load = [](const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); };
    // Reverses the bytes of each 32-bit lane: the message words are big-endian.
    const __m128i bigEndianWords = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);

    const __m128i cdab = _mm_shuffle_epi32(load(state.data()), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(load(state.data() + 4), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += Sha256::blockBytes) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // Sixteen steps of four rounds; words[step % 4] holds the schedule's
        // words 4 * step to 4 * step + 3.
        __m128i words[4];
        for (unsigned step = 0; step < 16; ++step) {
            __m128i& next = words[step % 4];
            if (step < 4) {
                next = _mm_shuffle_epi8(load(blocks + 16 * step), bigEndianWords);
            } else {
                // Each word from those 16, 15, 7 and 2 before it.
                const __m128i& last = words[(step + 3) % 4];
                const __m128i sevenBefore = _mm_alignr_epi8(last, words[(step + 2) % 4], 4);
                const __m128i early = _mm_sha256msg1_epu32(next, words[(step + 1) % 4]);
                next = _mm_sha256msg2_epu32(_mm_add_epi32(early, sevenBefore), last);
            }
            const __m128i scheduled = _mm_add_epi32(next, load(roundConstants.data() + 4 * step));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, scheduled);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(scheduled, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

void compressWithShaExtensions(State& state, const std::uint8_t* blocks, std::size_t count)
{
    compressPortably(state, blocks, count);
}

#endif

Sha256::Implementation chosenImplementation()
{
    static const Sha256::Implementation chosen =
        Sha256::shaExtensionsAvailable() ? Sha256::Implementation::shaExtensions : Sha256::Implementation::portable;
    return chosen;
}

void rejectSpent(bool spent)
{
    if (spent)
        throw LogicException(sourceFile, __LINE__, "a SHA-256 digest was fed or finished after its finish()");
}

} // namespace

Sha256::Sha256() : Sha256(chosenImplementation()) {}

Sha256::Sha256(Implementation implementation)
    : state(initialState),
      compressBlocks(implementation == Implementation::shaExtensions ? compressWithShaExtensions : compressPortably)
{
}

void Sha256::update(const std::uint8_t* bytes, std::size_t size)
{
    rejectSpent(spent);
    totalBytes += size;
    if (pendingBytes > 0) {
        const std::size_t taken = std::min(size, blockBytes - pendingBytes);
        std::copy_n(bytes, taken, pending.begin() + pendingBytes);
        pendingBytes += taken;
        bytes += taken;
        size -= taken;
        if (pendingBytes < blockBytes)
            return;
        compressBlocks(state, pending.data(), 1);
        pendingBytes = 0;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    const std::size_t wholeBytes = size - size % blockBytes;
    compressBlocks(state, bytes, wholeBytes / blockBytes);
    std::copy_n(bytes + wholeBytes, size - wholeBytes, pending.begin());
    pendingBytes = size - wholeBytes;
}

Sha256::Digest Sha256::finish()
{
    // A 1 bit, then zeros up to the last 8 bytes of a block, which hold the
    // message's length in bits, big-endian.
    constexpr std::size_t lengthBytes = 8;
    static constexpr std::array<std::uint8_t, blockBytes> padding = {0x80};
    const std::uint64_t bits = totalBytes * 8;
    update(padding.data(), 1 + (2 * blockBytes - lengthBytes - 1 - pendingBytes) % blockBytes);
    std::array<std::uint8_t, lengthBytes> length;
    ByteOrder::writeBig32(length.data(), static_cast<std::uint32_t>(bits >> 32));
    ByteOrder::writeBig32(length.data() + 4, static_cast<std::uint32_t>(bits));
    update(length.data(), length.size());
    spent = true;

    Digest digest;
    for (std::size_t i = 0; i < state.size(); ++i)
        ByteOrder::writeBig32(digest.data() + 4 * i, state[i]);
    return digest;
}

Sha256::Digest Sha256::of(const std::uint8_t* bytes, std::size_t size)
{
    Sha256 sha;
    sha.update(bytes, size);
    return sha.finish();
}

std::string Sha256::hex(const Digest& digest)
{
    static const char* const digits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

#ifdef VELARIN_HAVE_SHA_EXTENSIONS
// CPUID itself, for clang (the fuzzers' compiler) has no "sha" in
// __builtin_cpu_supports.
bool Sha256::shaExtensionsAvailable()
{
    unsigned eax, ebx, ecx, edx;
    const bool shuffles = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
    return shuffles && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA) != 0;
}
#else
bool Sha256::shaExtensionsAvailable()
{
    return false;
}
#endif

} // namespace Velarin
