#include "Sha256.h"

#include "Exception.h"
#include "NandFlash.h"

#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace Velarin {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(Sha256, NistVectors)
{
    const struct {
        std::string message;
        const char* digest;
    } vectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [message, digest] : vectors) {
        const std::vector<std::uint8_t> bytes = bytesOf(message);
        EXPECT_EQ(Sha256::hex(Sha256::of(bytes.data(), bytes.size())), digest) << '"' << message << '"';
    }
}

TEST(Sha256, OneMillionAsFedInUnevenPiecesGiveTheNistDigest)
{
    const std::vector<std::uint8_t> message(1000000, 'a');
    // Pieces that fill a block, end just short of or past one, and span many.
    const std::size_t pieceSizes[] = {1, 63, 64, 65, 7, 1000, 4099, 0, 128};
    Sha256 sha;
    std::size_t fed = 0;
    for (std::size_t piece = 0; fed < message.size(); ++piece) {
        const std::size_t size = std::min(pieceSizes[piece % std::size(pieceSizes)], message.size() - fed);
        sha.update(message.data() + fed, size);
        fed += size;
    }
    EXPECT_EQ(Sha256::hex(sha.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Messages around the lengths where the padding and the length no longer
// fit the last block (55, 56) and where a block fills (63, 64, 65), in the
// first block and the second.
struct BoundaryCase {
    std::size_t size;
    const char* digest;
};

void PrintTo(const BoundaryCase& boundaryCase, std::ostream* out)
{
    *out << boundaryCase.size << " bytes";
}

// The first `size` bytes of one fixed sequence whose bytes all differ, so
// that a byte dropped, doubled or moved changes the message.
std::vector<std::uint8_t> boundaryMessage(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

class Sha256Boundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(Sha256Boundary, ByteByByteAndAtOnceGiveSha256sumsDigest)
{
    const std::vector<std::uint8_t> message = boundaryMessage(GetParam().size);
    EXPECT_EQ(Sha256::hex(Sha256::of(message.data(), message.size())), GetParam().digest);

    Sha256 sha;
    for (const std::uint8_t byte : message)
        sha.update(&byte, 1);
    EXPECT_EQ(Sha256::hex(sha.finish()), GetParam().digest);
}

// The digests that the system's sha256sum prints for the same bytes:
// python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) % 256 for i in range(SIZE)))' | sha256sum
const BoundaryCase boundaryCases[] = {
    {1, "e7cf46a078fed4fafd0b5e3aff144802b853f8ae459a4f0c14add3314b7cc3a6"},
    {55, "2900465fcb533e05a158fd2b3be0e5e3b03740d83060aa3580e0d98a96bf2384"},
    {56, "31454ff48ef36af2f08fd511bdc37d9d5855ac23e992e5ff5445cb6b7674a674"},
    {57, "bcc0a5d3791b985b7550e04ca660a6c63a589ba1edd2283c8e110e5b515df124"},
    {63, "5f6401b96532c36de4e65beec0409b69b1d181864c8009b7a04f43e5d56350d1"},
    {64, "94eb5de4943613fd048dc93393ab06877405faa39c11f53e9386083339833e7e"},
    {65, "fc518669b6eb4b4dd91827ecacef86689c725bd5bab888fd3b26dbb196eec954"},
    {111, "aeca4f5a02aead30b044df2ce00b97f2f4874c25352eaa1916a1831819dcc3dd"},
    {119, "b0dc41b1a384e2f1203f0351b38fbeaafceef577ce1191d5bfc25da39f721eae"},
    {120, "5df24dd802ac26132ce608dcb5f09841eef039ee0f152acf98d26d17fe4e88e6"},
    {121, "5ed5a129bb49444fe2585d785920135a02f64350edf57c5f3ce7605b86f39039"},
    {127, "0fe729ff19257bd6fec853acc2ea355f6b34b58e6c0f684c3e188fcdfcd9baae"},
    {128, "0aedd4856f8eba0963627336ad5144a9a7dbe12498e6066f0165fc97d8ddee4c"},
    {129, "4f1757ae4bffbae86d775b831765b75af154d52f7deaa46dd378051a2d3ad57f"},
};

INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Boundary, testing::ValuesIn(boundaryCases),
                         [](const testing::TestParamInfo<BoundaryCase>& info) {
                             return std::to_string(info.param.size) + "Bytes";
                         });

std::string digestWith(Sha256::Implementation implementation, const std::uint8_t* bytes, std::size_t size)
{
    Sha256 sha(implementation);
    sha.update(bytes, size);
    return Sha256::hex(sha.finish());
}

// Every length up to four blocks and one byte, so that a message ends at
// each place in a block and the state passes through a few blocks, then
// longer ones up to an image, which passes it through a quarter million.
// Each starts one byte into the buffer, off the 16-byte grid of the loads.
TEST(Sha256, ShaExtensionsGiveThePortableDigestsOfRandomBytes)
{
    if (!Sha256::shaExtensionsAvailable())
        GTEST_SKIP() << "this processor has no SHA extensions";
    const std::vector<std::uint8_t> buffer = Testing::randomBytes(1 + XNandFlash::imageBytes, 256);
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 4 * Sha256::blockBytes + 1; ++size)
        sizes.push_back(size);
    sizes.insert(sizes.end(), {1000, 4099, 65537, XNandFlash::imageBytes});
    for (const std::size_t size : sizes)
        ASSERT_EQ(digestWith(Sha256::Implementation::shaExtensions, buffer.data() + 1, size),
                  digestWith(Sha256::Implementation::portable, buffer.data() + 1, size))
            << size << " bytes";
}

TEST(Sha256, SpentDigestRefusesMoreBytesAndASecondFinish)
{
    const std::uint8_t byte = 'a';
    Sha256 sha;
    sha.update(&byte, 1);
    sha.finish();
    EXPECT_THROW(sha.update(&byte, 1), LogicException);
    EXPECT_THROW(sha.finish(), LogicException);
}

} // namespace
} // namespace Velarin
