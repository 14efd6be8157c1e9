#include "ExtractRun.h"

#include "FileExtraction.h"
#include "Hints.h"
#include "Text.h"

#include <algorithm>

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\ExtractRun";
const char* const folderRole = "folder";
const char* const fileRole = "extracted file";

// --- What extracting tells its user ---------------------------------------------

std::string damagedReason(const std::string& name, const FileExtraction::Damage& damage)
{
    return "file \"" + Text::printable(name) + "\" is written with what could be read of it: " +
           FileExtraction::describe(damage);
}

const Hint damagedHint = Hint("Read the NAND again and merge the reads with velarin-cli merge, or ") +
                         Hints::checkTwoReads + Hint(", then extract again.");

std::string unknownNameReason(const std::string& name)
{
    return "holds no file \"" + Text::printable(name) + "\"";
}

std::string namesThereAreHint(const std::list<XFlashLayout::DirectoryEntry>& directory)
{
    if (directory.empty())
        return "Its root directory holds no files.";
    std::vector<std::string> names;
    for (const XFlashLayout::DirectoryEntry& entry : directory)
        names.push_back(Text::printable(entry.name));
    return "Its files are: " + Text::someOf(names, names.size(), [](const std::string& name) { return name; }) +
           ".";
}

std::string keptReason(const std::string& kept)
{
    return "held other bytes: kept as '" + kept + "'";
}

std::string joined(const std::string& folder, const std::string& name)
{
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return separated ? folder + name : folder + "/" + name;
}

} // namespace

ExtractRun::Outcome ExtractRun::run(const std::string& dumpPath, const std::string& folderPath,
                                    const std::vector<std::string>& names, Disk& disk)
{
    Outcome outcome;
    const RunFile dump{Role::dump, dumpPath};
    XNandFlashUPtr image;
    XFlashLayout::FileSystemView fs;
    if (!attempt(outcome.failure, dump, [&] {
            image = loadDump(dump, outcome.warnings, disk);
            fs = XFlashLayout::readFileSystemOrThrow(*image, true, XFlashLayout::noEdcCheck, sourceFile, __LINE__);
        }))
        return outcome;
    for (const std::string& name : names)
        if (std::none_of(fs.directory.begin(), fs.directory.end(),
                         [&](const XFlashLayout::DirectoryEntry& entry) { return entry.name == name; })) {
            outcome.failure = misuse(dump, unknownNameReason(name), Hint(namesThereAreHint(fs.directory)));
            return outcome;
        }
    const RunFile folder{folderRole, folderPath};
    if (!attempt(outcome.failure, folder, [&] { NandFlash::createFolder(folderPath, disk); }))
        return outcome;
    const std::vector<std::string> safeNames = FileExtraction::safeNames(fs.directory);
    auto chain = fs.chains.cbegin();
    auto safeName = safeNames.cbegin();
    for (const XFlashLayout::DirectoryEntry& entry : fs.directory) {
        const std::vector<XFlashLayout::Block>& blocks = *chain++;
        const std::string& safe = *safeName++;
        if (!names.empty() && std::find(names.begin(), names.end(), entry.name) == names.end())
            continue;
        const FileExtraction::File file = FileExtraction::read(*image, fs, entry, blocks);
        if (file.damage.any())
            outcome.warnings.push_back(notice(dump, damagedReason(entry.name, file.damage), damagedHint));
        const RunFile written{fileRole, joined(folderPath, safe)};
        std::optional<std::string> kept;
        if (!attempt(outcome.failure, written, [&] {
                kept = NandFlash::saveFile(written.path, file.bytes.data(), file.bytes.size(), disk);
            }))
            return outcome;
        if (kept)
            outcome.warnings.push_back(notice(written, keptReason(*kept), Hint()));
        outcome.files.push_back(Written{entry.name, safe, file.bytes.size(), file.blocks});
    }
    return outcome;
}

} // namespace Velarin
