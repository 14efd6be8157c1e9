#include "GenerateRun.h"

#include "Exception.h"
#include "ImageCheck.h"
#include "Messages.h"
#include "NandFlash.h"
#include "Text.h"
#include "Velarin.h"

#include <cstring>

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

    void stepBegins(Velarin::Step step) override
    {
        role = step == Velarin::Step::mountDevice ? GenerateRun::deviceRole : GenerateRun::xboxRole;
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

private:
    const char*& role;
    GenerateRun::Changes& changes;
};

void warnAboutThePair(const XNandFlash& xbox, const XNandFlash& device, std::vector<std::string>& warnings)
{
    if (std::memcmp(xbox.getPage(0, 0), device.getPage(0, 0), xbox.getImageSize()) == 0)
        warnings.push_back(std::string("the ") + GenerateRun::xboxRole + " and the " + GenerateRun::deviceRole +
                           " are byte-identical: was the same file chosen twice?");
    if (XFlashFileSystem::holdsRoot(device))
        warnings.push_back(std::string("the ") + GenerateRun::deviceRole +
                           " holds a file system: it may be a console dump rather than a read of the Halvorn chip");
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
    throw Exception(sourceFile, __LINE__, reason, "Nothing was written: the image would not be safe to flash.");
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
        warnAboutThePair(*xbox, *device, outcome.warnings);
        // Taken before generating changes the dump, which generating then
        // mounts in full.
        const ImageCheck::Reference reference(*xbox);
        RunListener listener(role, outcome.changes);
        Velarin().generate(xbox, device, listener);

        // Nothing is written unless the new image proves right; what it
        // finds comes from what the Xbox 360 dump holds.
        role = xboxRole;
        requirePassed(ImageCheck::run(*xbox, ImageCheck::readBadBlocks(device), &reference));
        role = outputRole;
        xbox->save(outputPath);
    } catch (const Exception& error) {
        outcome.failure = explain(error, role);
    }
    return outcome;
}

GenerateRun::Failure GenerateRun::explain(const Exception& error, const std::string& role)
{
    Failure failure{ErrorKind::other, std::string(), role, error.getReason(), error.getHint()};
    if (const auto* io = dynamic_cast<const IOError*>(&error)) {
        failure.kind = ErrorKind::io;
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

XNandFlashUPtr loadDump(const std::string& path, const std::string& role, std::vector<std::string>& warnings)
{
    XNandFlashUPtr image(new XNandFlash(path));
    if (image->getLoadedFileSize() > image->getImageSize())
        warnings.push_back(role + " " + describeDumpSize(image->getLoadedFileSize(), image->getImageSize()));
    return image;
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
           describeList("Relocated blocks", changes.relocated, listed, [](const GenerateRun::Relocation& r) {
               return std::to_string(r.from) + " -> " + std::to_string(r.to) + " (" + Text::printable(r.file) + ")";
           });
}

std::string describeFailure(const GenerateRun::Failure& failure)
{
    std::string text = "Reason: " + failure.role + ": " + failure.reason + "\n";
    if (!failure.hint.empty())
        text += failure.hint + "\n";
    return text;
}

} // namespace Velarin
