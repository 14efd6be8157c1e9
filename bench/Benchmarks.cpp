// Speed of the work a Generate does: the page EDC next to a plain copy of
// the same bytes, mounting, generating in memory, checking the result, and
// saving; and merging several reads of a chip.
#include "DumpMerge.h"
#include "Edc.h"
#include "ImageCheck.h"
#include "PageSpare.h"
#include "ReadCheck.h"
#include "Sha256.h"
#include "Velarin.h"
#include "XFlashFileSystem.h"

#include "support/ImageBuilder.h"
#include "support/RandomBytes.h"
#include "support/ReferenceEdc.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace Velarin {
namespace {

using namespace Testing;
using Scenarios::busyConsole;

// Raw pages include their spare, so stepping by this size walks the image exactly as it is stored.
constexpr std::size_t pageBytes = XNandFlash::rawPageBytes;
constexpr std::size_t pageCount = XNandFlash::imageBytes / pageBytes;

// The bytes are made on the first call and kept, from a fixed seed, so runs of the program compare
// on the same data.
const std::vector<std::uint8_t>& variedPages()
{
    static const std::vector<std::uint8_t> pages = randomBytes(XNandFlash::imageBytes, 2024);
    return pages;
}

using EdcFunction = std::uint32_t (*)(const std::uint8_t*);

// The implementation is a parameter so that one loop times each EDC variant registered below, with
// the same call pattern and the same pages.
void BM_EdcWholeImage(benchmark::State& state, EdcFunction edc)
{
    // Taken before the loop, so that making the random bytes is not part of the measured time.
    const std::uint8_t* pages = variedPages().data();
    for (auto _ : state) {
        // Every result goes into one value that is then marked as used. Without that the compiler
        // could drop calls whose result nobody reads.
        std::uint32_t combined = 0;
        for (std::size_t page = 0; page < pageCount; ++page)
            combined ^= edc(pages + page * pageBytes);
        benchmark::DoNotOptimize(combined);
    }
    // Spare bytes count as processed too, here and in the copy below, so the reported rates
    // compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * XNandFlash::imageBytes));
}
BENCHMARK_CAPTURE(BM_EdcWholeImage, chosen, PageSpare::computeEdc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EdcWholeImage, portable, Edc::portable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EdcWholeImage, bitSerialReference, referenceEdc)->Unit(benchmark::kMillisecond);

void BM_MemcpyWholeImage(benchmark::State& state)
{
    // Allocated once, outside the loop, so that the allocation is not timed.
    std::vector<std::uint8_t> copy(XNandFlash::imageBytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), variedPages().data(), copy.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * XNandFlash::imageBytes));
}
BENCHMARK(BM_MemcpyWholeImage)->Unit(benchmark::kMillisecond);

// A generate run hashes three or four whole images for its report.
void BM_Sha256Image(benchmark::State& state, const Sha256& fresh)
{
    for (auto _ : state) {
        Sha256 sha = fresh;
        sha.update(variedPages().data(), variedPages().size());
        benchmark::DoNotOptimize(sha.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * XNandFlash::imageBytes));
}
BENCHMARK_CAPTURE(BM_Sha256Image, chosen, Sha256())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sha256Image, portable, Sha256(Sha256::Implementation::portable))->Unit(benchmark::kMillisecond);

void BM_MountAndRelease(benchmark::State& state)
{
    // One image serves all iterations: the file system takes it over when mounting, and
    // releaseFlash hands it back for the next mount.
    XNandFlashUPtr image = busyConsole().build();
    for (auto _ : state) {
        XFlashFileSystem fs(image, true);
        image = fs.releaseFlash();
    }
}
BENCHMARK(BM_MountAndRelease)->Unit(benchmark::kMillisecond);

void BM_GenerateInMemory(benchmark::State& state)
{
    // Generating changes the Xbox 360 image in place, so its starting bytes are kept apart and
    // copied back for each iteration.
    const std::vector<std::uint8_t> original = busyConsole().bytes();
    XNandFlashUPtr xbox(new XNandFlash());
    XNandFlashUPtr device = ImageBuilder::blankDump(Scenarios::manyDeviceBadBlocks());
    for (auto _ : state) {
        // The copy back is set-up, not part of generating, so the clock stands still for it.
        state.PauseTiming();
        // The image is one contiguous run of bytes from page 0 of block 0, so a single copy resets
        // it.
        std::memcpy(xbox->getPage(0, 0), original.data(), original.size());
        state.ResumeTiming();
        Velarin().generate(xbox, device);
    }
}
BENCHMARK(BM_GenerateInMemory)->Unit(benchmark::kMillisecond);

// The check before every save: reading the Xbox 360 dump as the console
// does, and checking the generated image against it and the chip.
void BM_CheckGeneratedImage(benchmark::State& state)
{
    XNandFlashUPtr image = busyConsole().build();
    XNandFlashUPtr device = ImageBuilder::blankDump(Scenarios::manyDeviceBadBlocks());
    // Done once before the loop: the benchmark times the check, not the generating.
    Velarin().generate(image, device);
    const std::set<unsigned long> deviceBadBlocks = ImageCheck::readBadBlocks(*device);
    // The first image no longer holds the dump after generating, so the same scenario is built
    // again to serve as the original.
    const XNandFlashUPtr original = busyConsole().build();
    for (auto _ : state) {
        // The reference is taken inside the loop because reading the dump is part of what a save
        // has to wait for.
        const XboxReference reference(*original);
        const std::vector<ImageCheck::Finding> findings = ImageCheck::run(*image, deviceBadBlocks, &reference);
        // A finding would mean that a failing check was timed, so the benchmark reports the
        // finding's text as an error.
        if (!findings.empty())
            state.SkipWithError(findings.front().text.c_str());
    }
}
BENCHMARK(BM_CheckGeneratedImage)->Unit(benchmark::kMillisecond);

// The part of the check that comes before generating, on the critical path
// of a run: digesting every page of the Xbox 360 dump.
void BM_TakeReference(benchmark::State& state)
{
    // Built before the loop, which leaves only the construction of the reference in the measured
    // time.
    const XNandFlashUPtr original = busyConsole().build();
    for (auto _ : state)
        benchmark::DoNotOptimize(XboxReference(*original));
}
BENCHMARK(BM_TakeReference)->Unit(benchmark::kMillisecond);

// The read check of the Xbox 360 dump, also on the critical path: every
// page that holds a file's bytes, and page 0 of every block.
void BM_ReadCheck(benchmark::State& state)
{
    const XNandFlashUPtr original = busyConsole().build();
    for (auto _ : state) {
        const std::vector<ReadCheck::Damage> damage = ReadCheck::ofDump(*original);
        if (!damage.empty())
            state.SkipWithError(ReadCheck::describe(damage.front()).c_str());
    }
}
BENCHMARK(BM_ReadCheck)->Unit(benchmark::kMillisecond);

// Merging flaky reads of the busy console in memory: two, then three.
void BM_MergeInMemory(benchmark::State& state)
{
    // These pointers own the reads, while the plain pointers in the next list are what the merge
    // takes. The owners must therefore live until the last merge.
    std::vector<XNandFlashUPtr> images;
    std::vector<XNandFlash*> reads;
    images.reserve(static_cast<std::size_t>(state.range(0)));
    for (unsigned read = 0; read < state.range(0); ++read) {
        images.push_back(Scenarios::flakyRead(read));
        reads.push_back(images.back().get());
    }
    // The first read is put back from this copy before every merge, so that each iteration has the
    // same differences to decide.
    const std::vector<std::uint8_t> first = imageBytes(*reads[0]);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(reads[0]->getPage(0, 0), first.data(), first.size());
        state.ResumeTiming();
        const DumpMerge::Decisions decisions = DumpMerge::merge(reads);
        // The flaky reads are meant to merge completely. An unresolved page would make the figure
        // one for a different outcome.
        if (!decisions.resolved())
            state.SkipWithError("a page is unresolved");
    }
}
// The argument arrives as state.range(0), the number of reads to merge.
BENCHMARK(BM_MergeInMemory)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state)
{
    const TempDirectory directory;
    const XNandFlashUPtr image = busyConsole().build();
    // Each iteration saves under the same name, so the directory does not fill up with images
    // however many iterations run.
    for (auto _ : state)
        image->save(directory.file("out.bin"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * XNandFlash::imageBytes));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Velarin
