// The steps by which every run loads and saves its dumps: each dump from
// its file, told by its role; the check that a dump can be a read of its
// chip at all; and the save that keeps a file it replaces beside it. A run
// reaches its files only through the Disk it is given, the system's unless
// a test hands it another.
#pragma once

#include "Disk.h"
#include "FileSave.h"
#include "NandFlash.h"
#include "RunOutcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Velarin {

// Loads a dump from `disk`; a file longer than the image adds a warning about it.
XNandFlashUPtr loadDump(const RunFile& file, std::vector<Notice>& warnings, Disk& disk = systemDisk());

// True when two paths name one file on `disk`: spelled alike, or one file
// reached through links or other spellings.
bool namesOneFile(const std::string& first, const std::string& second, Disk& disk = systemDisk());

// The step of every run that loads several dumps: the files are distinct,
// then each is loaded, in order. The first file that names the same file as
// an earlier one is refused before any is read, with the failure that
// `refuseRepeated(earlier, later)` gives for their places in `files`.
// Returns the dumps in the order of `files`; none when the run failed, its
// failure then stored in `outcome`, which takes the warnings of loading too.
std::vector<XNandFlashUPtr> loadDistinctDumps(
    const std::vector<RunFile>& files, RunOutcome& outcome,
    const std::function<Failure(std::size_t earlier, std::size_t later)>& refuseRepeated,
    Disk& disk = systemDisk());
// The same for two dumps: the second file, when it names the first one, is
// refused as a misuse with `reason` and `hint`.
std::vector<XNandFlashUPtr> loadDistinctDumps(const RunFile& first, const RunFile& second, RunOutcome& outcome,
                                              const std::string& reason, const std::string& hint,
                                              Disk& disk = systemDisk());

// The last step of a run that writes a file: puts the image saved ahead at
// the output path (FileSave::PendingSave::finish, which first keeps a file
// there that holds other bytes beside it) and returns true; on failure,
// stores the failure for `output` and returns false. A kept copy is told in
// a warning, also after a failure that leaves the image in place.
// `replacedRole` names the run's input that the output was, if it was one.
bool finishSave(FileSave::PendingSave& save, const RunFile& output, const char* replacedRole,
                RunOutcome& outcome);

// Saves `size` bytes of `data` to the file `file` names, keeping a file
// there that holds other bytes beside it first, as every output does (a
// kept copy is told in a warning), and returns true; on failure stores
// the failure for `file` and returns false.
bool saveBeside(const RunFile& file, const std::uint8_t* data, std::size_t size, RunOutcome& outcome,
                Disk& disk = systemDisk());

// True when two images hold the same bytes.
bool sameBytes(const XNandFlash& first, const XNandFlash& second);

// Throws when a dump cannot be a read of its chip: all erased (only for the
// console's, whose flash always holds a file system), all zero, or with most
// blocks marked bad.
void requireReadable(const XNandFlash& image, bool console);

} // namespace Velarin
