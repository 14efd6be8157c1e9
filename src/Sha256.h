// SHA-256 (FIPS 180-4) of bytes fed in pieces: the digest is that of the
// pieces joined, however they are cut. Our own, so that the native and the
// Windows build hash alike without a system crypto library. Calling
// update() or finish() after finish() is a fault of the caller and throws
// LogicException.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Velarin {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void update(const std::uint8_t* bytes, std::size_t size);
    // The digest of every byte given; once, for the padding spends the object.
    Digest finish();

    static Digest of(const std::uint8_t* bytes, std::size_t size);
    // 64 lower-case hex digits, as sha256sum prints them.
    static std::string hex(const Digest& digest);

private:
    static constexpr std::size_t blockBytes = 64;

    std::array<std::uint32_t, 8> state;
    // The start of a block that a later piece completes.
    std::array<std::uint8_t, blockBytes> pending;
    std::size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
    bool spent = false;
};

} // namespace Velarin
