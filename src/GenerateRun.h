// One Generate run, shared by the window and velarin-cli: load the Xbox 360
// dump and the Halvorn dump, each from one read of its chip or merged from
// several (see MergeRun::loadMergedDump), generate, check the new image against
// both dumps, and save it to the output path, which changes only after
// everything else has succeeded. A page that a dump's reads leave
// unresolved fails the run before it generates, and so does an Xbox 360
// dump that fails the read check (ReadCheck), and a Halvorn dump that is
// the Xbox 360 dump's file or holds its bytes. A file the output path
// holds (a dump of one read among them) is first kept under a new name
// beside it when it holds other bytes, and the run fails rather than lose
// it; an output path that reaches a read of a dump merged from several is
// refused. It catches every error of the program's tree and returns the
// outcome: what changed, warnings that did not stop the run, or the error
// with the file it concerns, its reason and a hint. Errors outside the
// tree (a failed allocation) pass through.
#pragma once

#include "Disk.h"
#include "DumpMerge.h"
#include "RunOutcome.h"
#include "XFlashLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class GenerateRun {
public:
    struct Restore {
        XFlashLayout::Block block;
        std::optional<XFlashLayout::Block> reserve; // empty when the block was only erased
    };

    struct Relocation {
        std::string file;
        XFlashLayout::Block from;
        XFlashLayout::Block to;
    };

    struct Root {
        XFlashLayout::Block block;
        std::uint32_t sequence;
    };

    struct Changes {
        std::vector<Restore> restored;
        std::vector<XFlashLayout::Block> markedBad;
        std::vector<Relocation> relocated;
        std::optional<Root> root; // where the root was written back
    };

    struct Outcome : RunOutcome {
        // What the merge of each dump's reads decided; no pages for a dump of one read.
        DumpMerge::Decisions xboxMerge;
        DumpMerge::Decisions deviceMerge;
        Changes changes;
        // The run failed on a loss that every read of the console agrees
        // on: run again with Options::acceptLostData, only if the user says so.
        bool lossMayBeAccepted = false;
        // The run went on past such a loss, as asked: the image carries it.
        bool carriesLoss = false;
        // The command that checks the saved image before flashing against
        // what the run read: each dump by its reads, from the file that
        // holds it now (the copy kept of a dump the output replaced, or of a
        // dump read from standard input).
        std::string verifyCommand;
        // The report written beside the image; none when it could not be.
        std::optional<std::string> report;

        // The merge that left a page unresolved and so failed the run; none when no merge did.
        const DumpMerge::Decisions* unresolvedMerge() const;
    };

    struct Options {
        // Go on past a loss that every read of the console agrees on (see
        // DamagedRead::isTheConsoles): the image then carries it too.
        bool acceptLostData = false;
    };

    // One read of each dump at least; each dump's reads in the order the
    // merge takes them, the first read first.
    static Outcome run(const std::vector<std::string>& xboxReads, const std::vector<std::string>& deviceReads,
                       const std::string& outputPath, Disk& disk = systemDisk());
    static Outcome run(const std::vector<std::string>& xboxReads, const std::vector<std::string>& deviceReads,
                       const std::string& outputPath, const Options& options, Disk& disk = systemDisk());
    // One read of each dump.
    static Outcome run(const std::string& xboxPath, const std::string& devicePath, const std::string& outputPath,
                       Disk& disk = systemDisk());
};

// The changes as lines "Restored blocks (2): 11 (from reserve block 1000),
// 40 (erased)", "Blocks marked bad (1): 11", "Relocated blocks (1): 11 ->
// 100 (kernel)", each list cut after `listed` items with "and N more", and
// "Root rewritten: block 1 (sequence 7)".
std::string describeChanges(const GenerateRun::Changes& changes, std::size_t listed = SIZE_MAX);

// The reads of a dump of several, a line each as its notices name them:
// "Xbox 360 dump, read 2: b.bin"; empty for a dump of one read.
std::string describeReads(const char* dumpRole, const std::vector<std::string>& reads);

// What a successful run did and what comes next, in the words of
// `frontEnd`: what the merge of each dump of several reads decided, the
// changes, then "Saved to: <output>" and, for the command line, "Before
// flashing, check it: velarin-cli verify …", for the window that the image
// was checked before it was saved.
std::string describeSuccess(const GenerateRun::Outcome& outcome, const std::string& outputPath, FrontEnd frontEnd,
                            std::size_t listed = SIZE_MAX);

} // namespace Velarin
