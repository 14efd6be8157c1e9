// SHA-256 (FIPS 180-4) of bytes fed in pieces: the digest is that of the
// pieces joined, however they are cut. Our own, so that the native and the
// Windows build hash alike without a system crypto library. Two
// implementations of the block compression give the same digests; the
// default constructor takes the one chosen once by what the processor
// offers, and tests and benchmarks name one. Calling update() or finish()
// after finish() is a fault of the caller and throws LogicException.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Velarin {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;
    static constexpr std::size_t blockBytes = 64;

    enum class Implementation {
        // Runs everywhere; the reference the other is tested against.
        portable,
        // The x86 SHA extensions; name it only when shaExtensionsAvailable()
        // is true.
        shaExtensions,
    };

    Sha256();
    explicit Sha256(Implementation implementation);
    void update(const std::uint8_t* bytes, std::size_t size);
    // The digest of every byte given; once, for the padding spends the object.
    Digest finish();

    static Digest of(const std::uint8_t* bytes, std::size_t size);
    // 64 lower-case hex digits, as sha256sum prints them.
    static std::string hex(const Digest& digest);

    // Whether the processor has the SHA extensions and the SSSE3 and SSE4.1
    // shuffles that feed them.
    static bool shaExtensionsAvailable();

private:
    using CompressBlocks = void (*)(std::array<std::uint32_t, 8>& state, const std::uint8_t* blocks, std::size_t count);

    std::array<std::uint32_t, 8> state;
    CompressBlocks compressBlocks;
    // The start of a block that a later piece completes.
    std::array<std::uint8_t, blockBytes> pending;
    std::size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
    bool spent = false;
};

} // namespace Velarin
