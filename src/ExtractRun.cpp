#include "ExtractRun.h"

#include "DamagedRead.h"
#include "FileExtraction.h"
#include "FileSave.h"
#include "Hints.h"
#include "SafeFileNames.h"
#include "Text.h"
#include "Wording.h"

#include <set>
#include <utility>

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
                         Wording::checkTwoReads() + Hint(", then extract again.");

std::string unknownNameReason(const std::string& name)
{
    return "holds no file \"" + Text::printable(name) + "\"";
}

// The files by the names they are written under, which can be typed
// where a name on flash may hold any byte.
std::string namesThereAreHint(const std::vector<std::string>& safeNames)
{
    if (safeNames.empty())
        return "Its root directory holds no files.";
    return "Its files are: " +
           Text::someOf(safeNames, safeNames.size(), [](const std::string& name) { return name; }) + ".";
}

const char* const linkReason = "is a link: no file is written through a link, which may lead out of the folder";
const Hint inTheWayHint("Move it out of the folder, or extract into another folder.");

// Where the file written over a kept one is damaged, the kept one may be
// the better read of it.
const Hint keptOverDamageHint("The file written in its place is damaged, as told above: the kept copy may hold it "
                              "whole, so compare the two before you delete either.");

std::string keptReason(const std::string& kept)
{
    return "held other bytes: kept as '" + kept + "'";
}

// --- Writing ----------------------------------------------------------------------

// Refuses what stands in the folder at `path` where a file is to go and
// that no file may replace: a link, through which a save would write
// wherever it leads, or a folder, a device or a pipe.
void requireReplaceable(const std::string& path, Disk& disk)
{
    const Result<std::string> target = disk.resolveLinks(path);
    if (!target.ok() || target.value() != path)
        throw IOError(sourceFile, __LINE__, path, linkReason, inTheWayHint);
    const Status replaceable = disk.checkReplaceable(path);
    if (!replaceable.ok() && (replaceable.cause() == Cause::isDirectory || replaceable.cause() == Cause::notAFile))
        throw IOError(sourceFile, __LINE__, path, replaceable.message(), inTheWayHint);
}

// --- The steps --------------------------------------------------------------------

using Outcome = ExtractRun::Outcome;

// The dump, and its file system as info reads it.
struct MountedDump {
    XNandFlashUPtr image;
    XFlashLayout::FileSystemView fs;
};

// A file to write, with the name and the path it is written under.
struct Selected {
    const XFlashLayout::FileRecord& file;
    std::string safeName;
    std::string path;
};

// Loads the dump and mounts it as info reads it, or fails the run.
bool loadAndMount(const RunFile& dump, MountedDump& mounted, Outcome& outcome, Disk& disk)
{
    if (attempt(outcome.failure, dump, [&] {
            mounted.image = loadDump(dump, outcome.warnings, disk);
            try {
                mounted.fs = XFlashLayout::readFileSystemOrThrow(*mounted.image, true, XFlashLayout::noEdcCheck,
                                                                 sourceFile, __LINE__);
            } catch (const Exception&) {
                // A blank read, or one whose blocks all read bad, is told as such.
                requireReadable(*mounted.image, true);
                throw;
            }
        }))
        return true;
    // No root, for the newest root's page 0 was dropped: told as that.
    if (mounted.image.get() != nullptr && outcome.failure->kind == FailureKind::other)
        if (const std::vector<ReadCheck::Damage> damage = ReadCheck::ofDump(*mounted.image); !damage.empty())
            outcome.failure = DamagedRead::refuseToRead(dump, damage);
    return false;
}

// Warns of damage to the root that the mount read, and of a newer root that it could not.
void warnOfDamagedRoots(const RunFile& dump, const MountedDump& mounted, std::vector<Notice>& warnings)
{
    if (const FileExtraction::RootDamage damagedRoot = FileExtraction::damagedRoot(*mounted.image, mounted.fs);
        damagedRoot.any())
        warnings.push_back(notice(dump, FileExtraction::describe(damagedRoot), damagedHint));
    // The mount took an older root, for the newest root's page 0 was dropped.
    if (const std::vector<ReadCheck::Damage> newer =
            ReadCheck::droppedRoots(*mounted.image, mounted.fs.scan.rootBlock, mounted.fs.scan.rootSequence);
        !newer.empty())
        warnings.push_back(DamagedRead::warning(dump, newer));
}

std::vector<std::string> namesOnFlash(const std::vector<XFlashLayout::FileRecord>& files)
{
    std::vector<std::string> names;
    for (const XFlashLayout::FileRecord& file : files)
        names.push_back(file.entry.name);
    return names;
}

// The files of `names` (every file when empty) in directory order, each
// with its safe name and its path in the folder; fails the run on a name
// that no file goes by. A NAME is a file's name on flash or, where no file
// is so named, the name a file is written under.
bool selectFiles(const RunFile& dump, const std::vector<XFlashLayout::FileRecord>& files,
                 const std::vector<std::string>& safeNames, const std::vector<std::string>& names,
                 const std::string& folderPath, std::vector<Selected>& selected, Outcome& outcome)
{
    std::set<std::string> onFlash;
    for (const XFlashLayout::FileRecord& file : files)
        onFlash.insert(file.entry.name);
    const std::set<std::string> written(safeNames.begin(), safeNames.end());
    std::set<std::string> wantedOnFlash;
    std::set<std::string> wantedWritten;
    for (const std::string& name : names) {
        if (onFlash.count(name) != 0) {
            wantedOnFlash.insert(name);
        } else if (written.count(name) != 0) {
            wantedWritten.insert(name);
        } else {
            outcome.failure = misuse(dump, unknownNameReason(name), Hint(namesThereAreHint(safeNames)));
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (names.empty() || wantedOnFlash.count(files[i].entry.name) != 0 || wantedWritten.count(safeNames[i]) != 0)
            selected.push_back(Selected{files[i], safeNames[i], pathIn(folderPath, safeNames[i])});
    return true;
}

// A copy kept of a file the folder holds takes none of the names the run
// writes, where it would be replaced in turn.
DumpFile::ReservedPaths reservedPaths(const std::vector<Selected>& selected)
{
    std::set<std::string> paths;
    for (const Selected& file : selected)
        paths.insert(SafeFileNames::caseFolded(file.path));
    return [paths = std::move(paths)](const std::string& path) {
        return paths.count(SafeFileNames::caseFolded(path)) != 0;
    };
}

// Reads one file and writes it, or fails the run.
bool writeFile(const RunFile& dump, const MountedDump& mounted, const Selected& selected,
               const DumpFile::ReservedPaths& reserved, Outcome& outcome, Disk& disk)
{
    const std::string& name = selected.file.entry.name;
    const FileExtraction::File file = FileExtraction::read(*mounted.image, mounted.fs, selected.file);
    if (file.damage.any())
        outcome.warnings.push_back(notice(dump, damagedReason(name, file.damage), damagedHint));
    const RunFile target{fileRole, selected.path};
    std::optional<std::string> kept;
    if (!attempt(outcome.failure, target, [&] {
            requireReplaceable(target.path, disk);
            kept = FileSave::saveFile(target.path, file.bytes.data(), file.bytes.size(), disk, reserved);
        }))
        return false;
    if (kept)
        outcome.warnings.push_back(notice(target, keptReason(*kept), file.damage.any() ? keptOverDamageHint : Hint()));
    outcome.files.push_back(
        ExtractRun::Written{name, selected.safeName, file.bytes.size(), file.blocks, file.damage.any()});
    return true;
}

} // namespace

ExtractRun::Outcome ExtractRun::run(const std::string& dumpPath, const std::string& folderPath,
                                    const std::vector<std::string>& names, Disk& disk)
{
    Outcome outcome;
    const RunFile dump{Role::dump, dumpPath};
    MountedDump mounted;
    if (!loadAndMount(dump, mounted, outcome, disk))
        return outcome;
    warnOfDamagedRoots(dump, mounted, outcome.warnings);
    const std::vector<std::string> safeNames = SafeFileNames::of(namesOnFlash(mounted.fs.files));
    std::vector<Selected> selected;
    if (!selectFiles(dump, mounted.fs.files, safeNames, names, folderPath, selected, outcome))
        return outcome;
    const RunFile folder{folderRole, folderPath};
    if (!attempt(outcome.failure, folder, [&] { FileSave::createFolder(folderPath, disk); }))
        return outcome;
    const DumpFile::ReservedPaths reserved = reservedPaths(selected);
    for (const Selected& file : selected)
        if (!writeFile(dump, mounted, file, reserved, outcome, disk))
            break;
    return outcome;
}

} // namespace Velarin
