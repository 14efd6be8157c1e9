// One merge of two or more reads of a chip from their paths, for
// velarin-cli merge: load the reads in order, merge them (see DumpMerge)
// and, when every page is decided, save the merged dump to the output path
// with the same safe replace as a generated image, which first keeps a file
// there that holds other bytes beside it. Nothing is written when a read
// cannot be loaded, the reads are of different chips, a page is
// unresolved, or the merged dump of a console fails its read check
// (ReadCheck): every read then holds those places damaged. An output that
// is one of the reads, or a read given twice, is refused as a misuse before
// anything is read. Errors of the program's tree become the failure, told
// for the read ("read 2") or the output file they concern; errors outside
// it pass through.
//
// Reads of different chips (see DumpMerge::ReadPair) are refused before
// merging, as reads that cannot be merged, naming the read of another chip
// when the others are of one chip, and the first two reads of different
// chips otherwise. They are refused even when the others would merge
// without the odd read: a file of another chip among the reads is a mix-up
// the user has to see, and leaving it out is one path less to type. A read
// that differs from every other read in most pages, as a reader with a
// stuck bit or a loose contact leaves it, is only named in a warning as the
// read to leave out: the EDC check still sees through its pages, and the
// merge goes on. So is a read that holds blank most of the pages that hold
// data in the others (a reader that read little, or a blank chip): it
// confirmed little, and the user is not to trust the merge as two reads'.
#pragma once

#include "Disk.h"
#include "DumpMerge.h"
#include "NandFlash.h"
#include "RunOutcome.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class MergeRun {
public:
    // Its warnings: reads longer than a dump, a read that holds blank most
    // of the others' data, a read that differs from every other read in
    // most pages, and pages of good blocks of the merged dump that fail
    // their EDC check.
    struct Outcome : RunOutcome {
        DumpMerge::Decisions decisions;
        // True once the merged dump is saved: the reads merged without an unresolved page.
        bool written = false;
    };

    // Two reads at least.
    static Outcome run(const std::vector<std::string>& readPaths, const std::string& outputPath,
                       Disk& disk = systemDisk());

    // The step that makes one dump of the reads of a chip, shared with
    // generate: the reads are distinct files, each loads, and two or more
    // merge into the first (one read is the dump as it is). Returns the
    // dump; none when a read could not be loaded or was refused, or the
    // reads are of different chips (the failure then in `outcome`, which
    // takes the warnings too), or when a page is unresolved (`decisions`
    // then say which).
    static XNandFlashUPtr mergeReads(const std::vector<RunFile>& reads, DumpMerge::Decisions& decisions,
                                     RunOutcome& outcome, Disk& disk = systemDisk());

    // "Xbox 360 dump" for a dump of one read, "Xbox 360 dump, read 2" for
    // the second of several.
    static std::string readRole(const char* dumpRole, std::size_t read, std::size_t reads);
    // Each read of a dump as its notices name it, in order: its readRole and its path.
    static std::vector<RunFile> readFiles(const char* dumpRole, const std::vector<std::string>& reads);
    // The file a dump is told by: its one read, or the first of several,
    // which their merge fills, as "Xbox 360 dump merged from 2 reads".
    static RunFile dumpFile(const char* dumpRole, const std::vector<std::string>& reads);
    // The dump of a run that takes its reads by `readOption`, merged by
    // mergeReads when there are several. Returns none when mergeReads does;
    // a page left unresolved then fails the run too, as reads undecided,
    // with `decisions` telling which.
    static XNandFlashUPtr loadMergedDump(const char* dumpRole, const char* readOption,
                                         const std::vector<std::string>& reads, DumpMerge::Decisions& decisions,
                                         RunOutcome& outcome, Disk& disk = systemDisk());

    // What a front end tells as its error after the listing of unresolved
    // pages (describeUnresolved): how many are left, that nothing was
    // written, and to add a further read. About the run as a whole: no role.
    static Notice unresolvedNotice(const DumpMerge::Decisions& decisions);

    // The read (0 for the first) that `outputPath` names too, by its path or
    // as the same file; empty when it is none of them.
    static std::optional<std::size_t> findOutputAmongReads(const std::vector<std::string>& readPaths,
                                                          const std::string& outputPath, Disk& disk = systemDisk());
};

} // namespace Velarin
