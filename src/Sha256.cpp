#include "Sha256.h"

#include "ByteOrder.h"
#include "Exception.h"

#include <algorithm>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\Sha256";

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes.
constexpr std::array<std::uint32_t, 8> initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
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
void compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* block)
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

    std::array<std::uint32_t, 8> working = state;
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

void rejectSpent(bool spent)
{
    if (spent)
        throw LogicException(sourceFile, __LINE__, "a SHA-256 digest was fed or finished after its finish()");
}

} // namespace

Sha256::Sha256() : state(initialState) {}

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
        compress(state, pending.data());
        pendingBytes = 0;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    for (; size >= blockBytes; bytes += blockBytes, size -= blockBytes)
        compress(state, bytes);
    std::copy_n(bytes, size, pending.begin());
    pendingBytes = size;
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

} // namespace Velarin
