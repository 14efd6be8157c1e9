#include "GenerateRun.h"

#include "DumpFile.h"
#include "Exception.h"
#include "ImageCheck.h"
#include "Messages.h"
#include "NandFlash.h"
#include "Text.h"
#include "Velarin.h"
#include "XFlashLayout.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\GenerateRun";

// How many findings of a failed check the reason names before "and N more".
constexpr std::size_t namedFindings = 5;

// Follows the generator's steps, so that an error is told with the dump it
// concerns, and collects every change for the summary.
class RunListener : public Velarin::Listener {
public:
    RunListener(const char*& role, GenerateRun::Changes& changes) : role(role), changes(changes) {}

    void stepBegins(Velarin::Step begun) override
    {
        step = begun;
        role = step == Velarin::Step::mountDevice ? GenerateRun::deviceRole : GenerateRun::xboxRole;
    }

    void rootWritten(unsigned long block, std::uint32_t sequence) override
    {
        changes.root = GenerateRun::Root{block, sequence};
    }

    void blockRestored(unsigned long block, std::optional<unsigned long> reserve) override
    {
        changes.restored.push_back({block, reserve});
    }

    void blockRelocated(const XFlashFileSystem::DirectoryEntry& owner, unsigned long from, unsigned long to) override
    {
        changes.relocated.push_back({owner.name, from, to});
    }

    void blockMarkedBad(unsigned long block) override { changes.markedBad.push_back(block); }

    // The step that was last announced, the one an error comes from.
    Velarin::Step currentStep() const { return step; }

private:
    const char*& role;
    GenerateRun::Changes& changes;
    Velarin::Step step = Velarin::Step::mountXbox;
};

bool sameBytes(const XNandFlash& first, const XNandFlash& second)
{
    return std::memcmp(first.getPage(0, 0), second.getPage(0, 0), first.getImageSize()) == 0;
}

// More blocks read as bad than this, of 1024, and the chip was not read at
// all: a real chip has a few dozen at most.
constexpr std::size_t mostBlocks = XNandFlash::blocks / 2;

// Throws when a dump cannot be a read of its chip: all erased (only for the
// console, whose flash always holds a file system), all zero, or with most
// blocks marked bad.
void requireReadable(const XNandFlash& image, bool console)
{
    const std::uint8_t* bytes = image.getPage(0, 0);
    const std::uint8_t* end = bytes + image.getImageSize();
    const auto allAre = [&](std::uint8_t value) {
        return std::all_of(bytes, end, [value](std::uint8_t b) { return b == value; });
    };
    if (console && allAre(0xFF))
        throw Exception(sourceFile, __LINE__, "is blank: every byte is 0xFF, as on an erased chip",
                        "This file holds no data: read the console's NAND again, and check the reader's connections "
                        "if that read is blank too.");
    const char* const readAgainHint = "The reader did not read the chip: check its connections and power, read the "
                                      "NAND again and check two reads with velarin-cli compare.";
    if (allAre(0x00))
        throw Exception(sourceFile, __LINE__,
                        "every byte is 0x00, so all " + Text::grouped(image.getBlockCount()) + " blocks read as bad",
                        readAgainHint);
    const std::size_t bad = XFlashLayout::markedBadBlocks(image).size();
    if (bad > mostBlocks)
        throw Exception(sourceFile, __LINE__,
                        Text::grouped(bad) + " of " + Text::grouped(image.getBlockCount()) +
                            " blocks read as bad (bad-block marker 0x00)",
                        readAgainHint);
}

// "Title (n): a, b, c and 4 more" or "Title: none", with a line break.
template <typename Items, typename Describe>
std::string describeList(const char* title, const Items& items, std::size_t listed, Describe describe)
{
    std::string text = title;
    if (items.empty())
        return text + ": none\n";
    text += " (" + std::to_string(items.size()) + "): ";
    std::size_t count = 0;
    for (const auto& item : items) {
        if (count == listed)
            return text + " and " + Text::grouped(items.size() - listed) + " more\n";
        text += (count++ == 0 ? "" : ", ") + describe(item);
    }
    return text + "\n";
}

// Throws, naming what the check found, unless the image passed it.
void requirePassed(const std::vector<ImageCheck::Finding>& findings)
{
    if (findings.empty())
        return;
    std::string reason = "the generated image failed its check: ";
    for (std::size_t i = 0; i < findings.size() && i < namedFindings; ++i)
        reason += (i == 0 ? "" : "; ") + findings[i].text;
    if (findings.size() > namedFindings)
        reason += "; and " + std::to_string(findings.size() - namedFindings) + " more";
    const bool rootShadowed = std::any_of(findings.begin(), findings.end(), [](const ImageCheck::Finding& finding) {
        return finding.kind == ImageCheck::Finding::Kind::shadowedRoot;
    });
    throw Exception(sourceFile, __LINE__, reason,
                    rootShadowed ? "Nothing was written: the console would read its file system from the wrong "
                                   "block. Velarin cannot prepare this dump; keep the console's own flash as it is."
                                 : "Nothing was written: the image would not be safe to flash. Read the console's "
                                   "NAND again and check two reads with velarin-cli compare; if they agree, use "
                                   "another Halvorn chip.");
}

// A copy of an image, for the failure paths and the rare run that saves
// over a dump: a successful run keeps no third image.
XNandFlashUPtr copyOf(const XNandFlash& image)
{
    XNandFlashUPtr copy(new XNandFlash());
    std::memcpy(copy->getBlock(0), image.getPage(0, 0), image.getImageSize());
    return copy;
}

bool mountsInFull(const XNandFlash& image)
{
    XNandFlashUPtr copy = copyOf(image);
    try {
        const XFlashFileSystem fs(copy, true);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Tells the failed mount of the Xbox 360 dump for what it most likely
// means: a Halvorn dump that mounts as a console's means the two were
// swapped; a dump that is blank or reads as bad was never read.
// The failed mount has deleted the image, so the dump is read again.
[[noreturn]] void explainUnmountable(const Exception& error, const std::string& xboxPath, const XNandFlash& device)
{
    if (mountsInFull(device))
        throw Exception(sourceFile, __LINE__,
                        "does not mount (" + error.getReason() + "), but the " + GenerateRun::deviceRole +
                            " holds a file system: the two dumps are swapped",
                        "Swap the two files: the console's dump first, then the Halvorn chip's.");
    requireReadable(XNandFlash(xboxPath), true);
    throw;
}

// The failure of a run out of free blocks, with how many blocks needed a
// new home and how many could take one: blocks bad on the chip that hold
// file data once the console's own bad blocks are restored, and the free
// good blocks that are not bad on the chip themselves. The failed run has
// deleted the image, so the dump is read again.
[[noreturn]] void explainOutOfBlocks(const OutOfBlocksError& error, const std::string& xboxPath,
                                     const std::set<unsigned long>& chipBadBlocks)
{
    XNandFlashUPtr xbox(new XNandFlash(xboxPath));
    XFlashFileSystem fs(xbox, true);
    for (const unsigned long block : fs.getBadBlocks())
        fs.restoreBlock(block);
    const auto needing = std::count_if(chipBadBlocks.begin(), chipBadBlocks.end(),
                                       [&](unsigned long block) { return fs.isAllocated(block); });
    const std::vector<unsigned long> free = fs.getReplacementBlocks();
    const auto usable = std::count_if(free.begin(), free.end(),
                                      [&](unsigned long block) { return chipBadBlocks.count(block) == 0; });
    const auto plural = [](long count, const char* one, const char* many) {
        return Text::grouped(static_cast<std::uint64_t>(count)) + (count == 1 ? one : many);
    };
    throw OutOfBlocksError(sourceFile, __LINE__,
                           error.getReason() + ": " +
                               plural(needing, " block that is bad on the Halvorn chip holds",
                                      " blocks that are bad on the Halvorn chip hold") +
                               " file data and need" + (needing == 1 ? "s" : "") + " a new home, but " +
                               plural(usable, " free good block is", " free good blocks are") + " left",
                           error.getHint());
}

// True when saving to `output` would replace the dump at `dumpPath`.
bool replaces(const std::string& output, const std::string& dumpPath)
{
    return output == dumpPath || DumpFile::sameFile(output, dumpPath);
}

} // namespace

GenerateRun::Outcome GenerateRun::run(const std::string& xboxPath, const std::string& devicePath,
                                      const std::string& outputPath)
{
    Outcome outcome;
    const char* role = xboxRole;
    try {
        XNandFlashUPtr xbox = loadDump(xboxPath, xboxRole, outcome.warnings);
        role = deviceRole;
        XNandFlashUPtr device = loadDump(devicePath, deviceRole, outcome.warnings);
        if (sameBytes(*xbox, *device))
            outcome.warnings.push_back({deviceRole, devicePath,
                                        std::string("is byte-identical to the ") + xboxRole +
                                            ": was the same file chosen twice?",
                                        "Choose the dump read from the Halvorn chip."});
        requireReadable(*device, false);
        const std::set<unsigned long> chipBadBlocks = XFlashLayout::markedBadBlocks(*device);
        // Generating changes the Xbox 360 dump in memory: a run that saves
        // over its file keeps it as loaded.
        const XNandFlashUPtr loaded = replaces(outputPath, xboxPath) ? copyOf(*xbox) : XNandFlashUPtr();
        // Taken before generating changes the dump, which generating then
        // mounts in full.
        const ImageCheck::Reference reference(*xbox);
        RunListener listener(role, outcome.changes);
        try {
            Velarin().generate(xbox, device, listener);
        } catch (const OutOfBlocksError& error) {
            explainOutOfBlocks(error, xboxPath, chipBadBlocks);
        } catch (const Exception& error) {
            if (listener.currentStep() != Velarin::Step::mountXbox)
                throw;
            explainUnmountable(error, xboxPath, *device);
        }
        if (XFlashFileSystem::holdsRoot(*device))
            outcome.warnings.push_back(
                {deviceRole, devicePath,
                 "holds a file system: it may be a console dump rather than a read of the Halvorn chip",
                 "Make sure it was read from the Halvorn chip, not from the console."});

        role = outputRole;
        const std::string keptXbox = loaded.get() != nullptr ? loaded->keepCopy(outputPath) : std::string();
        const std::string keptDevice =
            loaded.get() == nullptr && replaces(outputPath, devicePath) ? device->keepCopy(outputPath) : std::string();
        try {
            // Nothing is written unless the new image proves right; what it
            // finds comes from what the Xbox 360 dump holds.
            role = xboxRole;
            requirePassed(ImageCheck::run(*xbox, chipBadBlocks, &reference));
            role = outputRole;
            xbox->save(outputPath);
        } catch (const Exception&) {
            for (const std::string& kept : {keptXbox, keptDevice})
                if (!kept.empty())
                    DumpFile::systemOperations().remove(kept);
            throw;
        }
        for (const auto& [kept, of] : {std::pair{keptXbox, xboxRole}, std::pair{keptDevice, deviceRole}})
            if (!kept.empty())
                outcome.warnings.push_back({outputRole, outputPath,
                                            std::string("is the ") + of + ": the dump it held is kept as '" + kept +
                                                "'",
                                            "Keep '" + kept +
                                                "' safe: it is the only copy of that dump, and verify needs it."});
        outcome.verifyCommand = cliCommand("verify", {outputPath, keptDevice.empty() ? devicePath : keptDevice,
                                                      keptXbox.empty() ? xboxPath : keptXbox});
    } catch (const Exception& error) {
        outcome.failure =
            explain(error, role, role == xboxRole ? xboxPath : role == deviceRole ? devicePath : outputPath);
    }
    return outcome;
}

GenerateRun::Failure GenerateRun::explain(const Exception& error, const std::string& role, const std::string& path)
{
    Failure failure{{role, path, error.getReason(), error.getHint()}, ErrorKind::other, std::string()};
    if (const auto* io = dynamic_cast<const IOError*>(&error)) {
        failure.kind = ErrorKind::io;
        failure.path = io->getPath();
        failure.message = Messages::ioError(io->getPath());
    } else if (dynamic_cast<const LostBlockError*>(&error) != nullptr) {
        failure.kind = ErrorKind::lostBlock;
        failure.message = Messages::inconsistency();
    } else if (dynamic_cast<const OutOfBlocksError*>(&error) != nullptr) {
        failure.kind = ErrorKind::outOfBlocks;
        failure.message = Messages::outOfBlocks();
    } else {
        failure.message = Messages::unhandled(error.getFile(), error.getLine());
    }
    return failure;
}

XNandFlashUPtr loadDump(const std::string& path, const std::string& role,
                        std::vector<GenerateRun::Notice>& warnings)
{
    XNandFlashUPtr image(new XNandFlash(path));
    if (image->getLoadedFileSize() > image->getImageSize())
        warnings.push_back({role, path, describeDumpSize(image->getLoadedFileSize(), image->getImageSize()),
                            dumpSizeHint(image->getLoadedFileSize(), image->getImageSize())});
    return image;
}

namespace {

// A path as one word of a POSIX shell command: as it is when that is safe,
// else in single quotes.
std::string shellWord(const std::string& path)
{
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("/._-+,:@%", c) != nullptr;
    });
    if (plain)
        return path;
    std::string word = "'";
    for (const char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace

std::string cliCommand(const std::string& command, const std::vector<std::string>& paths)
{
    const bool optionLike =
        std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return path.rfind('-', 0) == 0; });
    std::string text = "velarin-cli " + command + (optionLike ? " --" : "");
    for (const std::string& path : paths)
        text += " " + shellWord(path);
    return text;
}

std::string describeChanges(const GenerateRun::Changes& changes, std::size_t listed)
{
    return describeList("Restored blocks", changes.restored, listed,
                        [](const GenerateRun::Restore& r) {
                            return std::to_string(r.block) +
                                   (r.reserve ? " (from reserve block " + std::to_string(*r.reserve) + ")"
                                              : " (erased)");
                        }) +
           describeList("Blocks marked bad", changes.markedBad, listed,
                        [](unsigned long block) { return std::to_string(block); }) +
           describeList("Relocated blocks", changes.relocated, listed,
                        [](const GenerateRun::Relocation& r) {
                            return std::to_string(r.from) + " -> " + std::to_string(r.to) + " (" +
                                   Text::printable(r.file) + ")";
                        }) +
           (changes.root ? "Root rewritten: block " + std::to_string(changes.root->block) + " (sequence " +
                               std::to_string(changes.root->sequence) + ")\n"
                         : std::string());
}

std::string describeSuccess(const GenerateRun::Outcome& outcome, const std::string& outputPath, std::size_t listed)
{
    return describeChanges(outcome.changes, listed) + "Saved to: " + outputPath +
           "\nBefore flashing, check it: " + outcome.verifyCommand + "\n";
}

namespace {

std::string describeNotice(const char* title, const GenerateRun::Notice& notice)
{
    return title + notice.role + ": " + notice.reason + "\n" + notice.hint + "\n";
}

} // namespace

std::string describeFailure(const GenerateRun::Failure& failure)
{
    return describeNotice("Reason: ", failure);
}

std::string describeWarning(const GenerateRun::Notice& warning)
{
    return describeNotice("Warning: ", warning);
}

} // namespace Velarin
