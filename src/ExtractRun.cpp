#include "ExtractRun.h"

#include "DamagedRead.h"
#include "FileExtraction.h"
#include "Hints.h"
#include "Text.h"

#include <set>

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
            try {
                fs = XFlashLayout::readFileSystemOrThrow(*image, true, XFlashLayout::noEdcCheck, sourceFile,
                                                         __LINE__);
            } catch (const Exception&) {
                // A blank read, or one whose blocks all read bad, is told as such.
                requireReadable(*image, true);
                throw;
            }
        })) {
        // No root, for the newest root's page 0 was dropped: told as that.
        if (image.get() != nullptr && outcome.failure->kind == FailureKind::other)
            if (const std::vector<ReadCheck::Damage> damage = ReadCheck::ofDump(*image); !damage.empty())
                outcome.failure = DamagedRead::refuseToRead(dump, damage);
        return outcome;
    }
    if (const FileExtraction::RootDamage damagedRoot = FileExtraction::damagedRoot(*image, fs); damagedRoot.any())
        outcome.warnings.push_back(notice(dump, FileExtraction::describe(damagedRoot), damagedHint));
    // The mount took an older root, for the newest root's page 0 was dropped.
    if (const std::vector<ReadCheck::Damage> newer =
            ReadCheck::droppedRoots(*image, fs.scan.rootBlock, fs.scan.rootSequence);
        !newer.empty())
        outcome.warnings.push_back(DamagedRead::warning(dump, newer));
    // A NAME is a file's name on flash or, where no file is so named, the
    // name a file is written under.
    const std::vector<std::string> safeNames = FileExtraction::safeNames(fs.directory);
    std::set<std::string> onFlash;
    for (const XFlashLayout::DirectoryEntry& entry : fs.directory)
        onFlash.insert(entry.name);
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
            return outcome;
        }
    }
    const RunFile folder{folderRole, folderPath};
    if (!attempt(outcome.failure, folder, [&] { NandFlash::createFolder(folderPath, disk); }))
        return outcome;
    // The files to write, in directory order, each with its chain and the
    // path it is written to.
    struct Selected {
        const XFlashLayout::DirectoryEntry& entry;
        const std::vector<XFlashLayout::Block>& chain;
        std::string safeName;
        std::string path;
    };
    std::vector<Selected> selected;
    auto chain = fs.chains.cbegin();
    auto safeName = safeNames.cbegin();
    for (const XFlashLayout::DirectoryEntry& entry : fs.directory) {
        const std::vector<XFlashLayout::Block>& blocks = *chain++;
        const std::string& safe = *safeName++;
        if (names.empty() || wantedOnFlash.count(entry.name) != 0 || wantedWritten.count(safe) != 0)
            selected.push_back(Selected{entry, blocks, safe, pathIn(folderPath, safe)});
    }
    // A copy kept of a file the folder holds takes none of the names the
    // run writes, where it would be replaced in turn.
    std::set<std::string> paths;
    for (const Selected& file : selected)
        paths.insert(FileExtraction::caseFolded(file.path));
    const DumpFile::ReservedPaths reserved = [&](const std::string& path) {
        return paths.count(FileExtraction::caseFolded(path)) != 0;
    };
    for (const auto& [entry, blocks, safe, path] : selected) {
        const FileExtraction::File file = FileExtraction::read(*image, fs, entry, blocks);
        if (file.damage.any())
            outcome.warnings.push_back(notice(dump, damagedReason(entry.name, file.damage), damagedHint));
        const RunFile target{fileRole, path};
        std::optional<std::string> kept;
        if (!attempt(outcome.failure, target, [&] {
                requireReplaceable(target.path, disk);
                kept = NandFlash::saveFile(target.path, file.bytes.data(), file.bytes.size(), disk, reserved);
            }))
            return outcome;
        if (kept)
            outcome.warnings.push_back(
                notice(target, keptReason(*kept), file.damage.any() ? keptOverDamageHint : Hint()));
        outcome.files.push_back(Written{entry.name, safe, file.bytes.size(), file.blocks, file.damage.any()});
    }
    return outcome;
}

} // namespace Velarin
