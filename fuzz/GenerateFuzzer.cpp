// Generates from a damaged Xbox 360 dump and a Halvorn dump with chosen
// markers. Failures must be errors of the program's tree. A success must
// give an image that passes the check before saving against both dumps,
// but for the refusals the check documents: a root that a lower block
// comes to shadow, and, when the dump's files overlap (two chains share a
// block, a chain loops, or a chain ends on a block whose table entry is not
// the end value), a file left on a block bad on the chip or changed. An
// image generated from a read that passes the read check passes it too.
#include "FuzzInput.h"
#include "ImageCheck.h"
#include "Velarin.h"
#include "XFlashFileSystem.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <optional>
#include <set>

namespace {

using namespace Velarin;

// True when every file's chain ends on the end value and no block lies in
// two chains or twice in one.
bool filesAreDisjoint(const XNandFlash& image)
{
    const XFlashLayout::BlockScan scan = XFlashLayout::scanBlocks(image, true);
    // Without a root there are no files, and generating fails anyway.
    if (!scan.rootBlock)
        return true;
    const XFlashLayout::BlockTable table = XFlashLayout::readBlockTable(image, *scan.rootBlock);
    std::bitset<XNandFlash::blocks> used;
    for (const auto& entry : XFlashLayout::readDirectory(image, *scan.rootBlock)) {
        bool overlaps = false;
        std::optional<XFlashLayout::Block> last;
        XFlashLayout::walkChain(table, entry.startBlock, [&](XFlashLayout::Block block, auto) {
            overlaps = used.test(block);
            used.set(block);
            last = block;
            return overlaps;
        });
        if (overlaps || !last || table[*last] != XFlashLayout::endOfChain)
            return false;
    }
    return true;
}

// The refusals generating can meet: a root that a lower block shadows, on
// any dump; files that keep a bad block or change, where files overlap.
bool isKnownRefusal(const std::vector<ImageCheck::Finding>& findings, bool disjoint)
{
    using Kind = ImageCheck::Finding::Kind;
    const auto all = [&](auto test) { return std::all_of(findings.begin(), findings.end(), test); };
    return all([](const ImageCheck::Finding& finding) { return finding.kind == Kind::shadowedRoot; }) ||
           (!disjoint && all([](const ImageCheck::Finding& finding) {
               return finding.kind == Kind::badBlockInUse || finding.kind == Kind::fileData;
           }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fuzzing::Workspace workspace;
    XNandFlashUPtr xbox;
    XNandFlashUPtr device;
    workspace.prepare(data, size, xbox, device);
    const bool disjoint = filesAreDisjoint(*xbox);
    const bool soundRead = Fuzzing::checkedRead(*xbox).empty();
    const XboxReference reference(*xbox);
    Fuzzing::ChangedBlocks changed;
    try {
        ::Velarin::Velarin().generate(xbox, device, changed);
    } catch (const Exception&) {
        workspace.restore(xbox, device, changed.blocks);
        return 0;
    }
    const std::set<unsigned long> deviceBadBlocks = ImageCheck::readBadBlocks(*device);
    const std::vector<ImageCheck::Finding> findings = ImageCheck::run(*xbox, deviceBadBlocks, &reference);
    if (!findings.empty() && !isKnownRefusal(findings, disjoint)) {
        for (const ImageCheck::Finding& finding : findings)
            std::fprintf(stderr, "check: %s\n", finding.text.c_str());
        __builtin_trap();
    }
    // Generating keeps every mark of a console's flash: the image of a sound
    // read passes the read check on its own, as verify without the Xbox 360
    // dump runs it.
    if (soundRead && findings.empty()) {
        const std::vector<ReadCheck::Damage> damage = Fuzzing::checkedRead(*xbox);
        for (const ReadCheck::Damage& place : damage)
            std::fprintf(stderr, "read check of the image: %s\n", ReadCheck::describe(place).c_str());
        if (!damage.empty())
            __builtin_trap();
    }
    workspace.restore(xbox, device, changed.blocks);
    return 0;
}
