#include "PageDigests.h"

#include "Memory.h"
#include "PageSpare.h"

#include <array>
#include <cstring>

namespace Velarin::PageDigests {

namespace {

using RawPage = std::array<std::uint8_t, XNandFlash::rawPageBytes>;

constexpr std::uint32_t pageDataSize = PageSpare::pageDataSize;

// Four independent lanes of xor-and-multiply: each step is a bijection of
// its lane, so a page that differs from another in a single word always
// gets another digest.
class PageHasher {
public:
    // Adds whole rounds of `roundBytes`.
    void add(const std::uint8_t* bytes, std::size_t size)
    {
        // Worked on in a local copy: a store to a member could alias the
        // bytes read, which would keep the lanes out of registers.
        std::array<std::uint64_t, 4> local = lanes;
        for (std::size_t at = 0; at < size; at += roundBytes)
            for (std::size_t lane = 0; lane < local.size(); ++lane) {
                std::uint64_t word;
                std::memcpy(&word, bytes + at + wordBytes * lane, wordBytes);
                local[lane] = (local[lane] ^ word) * multiplier;
            }
        lanes = local;
    }

    std::uint64_t finish() const
    {
        std::uint64_t result = 0;
        for (const std::uint64_t lane : lanes)
            result = (result ^ lane ^ (lane >> 31)) * multiplier;
        return result ^ (result >> 29);
    }

    static constexpr std::size_t wordBytes = 8;
    static constexpr std::size_t roundBytes = 4 * wordBytes;

private:
    static constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
    std::array<std::uint64_t, 4> lanes{1, 2, 3, 4};
};

static_assert(pageDataSize % PageHasher::roundBytes == 0, "the data area is hashed in whole rounds");
static_assert(XNandFlash::spareBytesInPage <= PageHasher::roundBytes, "the spare is hashed in one round");

using SpareRound = std::array<std::uint8_t, PageHasher::roundBytes>;

// The spare of a raw page, padded to a whole round.
SpareRound spareRound(const std::uint8_t* page)
{
    SpareRound spare{};
    std::memcpy(spare.data(), page + pageDataSize, XNandFlash::spareBytesInPage);
    return spare;
}

std::uint64_t finish(PageHasher hasher, const SpareRound& spare)
{
    hasher.add(spare.data(), spare.size());
    return hasher.finish();
}

// Digests page after page. The spare fields' helpers take a whole page, and
// the digester keeps one for them: a page in each call would make the
// compiler keep the moved digest out of line.
class PageDigester {
public:
    PageDigest digest(const std::uint8_t* page)
    {
        const PageHasher data = hashData(page);
        return {finish(data, spareRound(page)), finishMoved(data, page)};
    }

    std::uint64_t rawDigest(const std::uint8_t* page) { return finish(hashData(page), spareRound(page)); }
    std::uint64_t movedDigest(const std::uint8_t* page) { return finishMoved(hashData(page), page); }

private:
    static PageHasher hashData(const std::uint8_t* page)
    {
        PageHasher hasher;
        hasher.add(page, pageDataSize);
        return hasher;
    }

    // Adds the spare without the block id and the EDC, which moving a block rewrites.
    std::uint64_t finishMoved(PageHasher hasher, const std::uint8_t* page)
    {
        std::memcpy(scratch.data() + pageDataSize, page + pageDataSize, XNandFlash::spareBytesInPage);
        PageSpare::setBlockId(scratch.data(), 0);
        PageSpare::setEdc(scratch.data(), 0);
        return finish(hasher, spareRound(scratch.data()));
    }

    RawPage scratch;
};

template <typename Digest>
std::vector<Digest> digestsOf(const XNandFlash& image, Digest (PageDigester::*digestOf)(const std::uint8_t* page))
{
    PageDigester digester;
    std::vector<Digest> digests;
    digests.reserve(std::size_t{image.getBlockCount()} * image.getPagesPerBlock());
    Memory::prefault(digests.data(), digests.capacity() * sizeof digests[0]);
    for (XFlashLayout::Block block = 0; block < image.getBlockCount(); ++block)
        for (std::uint32_t page = 0; page < image.getPagesPerBlock(); ++page)
            digests.push_back((digester.*digestOf)(image.getPage(block, page)));
    return digests;
}

} // namespace

PageDigest digest(const std::uint8_t* page)
{
    return PageDigester().digest(page);
}

std::uint64_t movedDigest(const std::uint8_t* page)
{
    return PageDigester().movedDigest(page);
}

const PageDigest& erasedDigest()
{
    static const PageDigest erased = digest(XFlashLayout::erasedPage());
    return erased;
}

std::vector<PageDigest> digests(const XNandFlash& image)
{
    return digestsOf(image, &PageDigester::digest);
}

std::vector<std::uint64_t> rawDigests(const XNandFlash& image)
{
    return digestsOf(image, &PageDigester::rawDigest);
}

} // namespace Velarin::PageDigests
