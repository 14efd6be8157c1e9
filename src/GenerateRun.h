// One Generate run from three paths, shared by the window and velarin-cli:
// load the Xbox 360 dump, then the Halvorn dump, generate, check the new
// image against both dumps, and save it to the output path, which is
// written only after everything else has succeeded. It catches every error of the program's tree and returns
// the outcome: what changed, warnings that did not stop the run, or the
// error with the file it concerns, its reason and a hint. Errors outside
// the tree (a failed allocation) pass through.
#pragma once

#include "NandFlash.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin {

class Exception;

class GenerateRun {
public:
    // Which kind of error ended the run; each has its own message and exit status.
    enum class ErrorKind {
        io,
        lostBlock,
        outOfBlocks,
        other,
    };

    struct Failure {
        ErrorKind kind;
        std::string message; // the message box's text for this kind of error
        std::string role;    // "Xbox 360 dump", "Halvorn dump" or "output file"
        std::string reason;
        std::string hint; // may be empty
    };

    struct Restore {
        unsigned long block;
        std::optional<unsigned long> reserve; // empty when the block was only erased
    };

    struct Relocation {
        std::string file;
        unsigned long from;
        unsigned long to;
    };

    struct Changes {
        std::vector<Restore> restored;
        std::vector<unsigned long> markedBad;
        std::vector<Relocation> relocated;
    };

    struct Outcome {
        std::vector<std::string> warnings;
        Changes changes;
        std::optional<Failure> failure;
    };

    static constexpr const char* xboxRole = "Xbox 360 dump";
    static constexpr const char* deviceRole = "Halvorn dump";
    static constexpr const char* outputRole = "output file";

    static Outcome run(const std::string& xboxPath, const std::string& devicePath, const std::string& outputPath);

    // The failure that `error` means for the file in `role`.
    static Failure explain(const Exception& error, const std::string& role);
};

// Loads a dump; a file longer than the image adds a warning that names
// `role` ("Halvorn dump is 17,302,504 bytes; …").
XNandFlashUPtr loadDump(const std::string& path, const std::string& role, std::vector<std::string>& warnings);

// The changes as lines "Restored blocks (2): 11 (from reserve block 1000),
// 40 (erased)", "Blocks marked bad (1): 11" and "Relocated blocks (1): 11 ->
// 100 (kernel)", each list cut after `listed` items with "and N more".
std::string describeChanges(const GenerateRun::Changes& changes, std::size_t listed = SIZE_MAX);

// "Reason: Halvorn dump: is empty (0 bytes)", then the hint on a line of its own.
std::string describeFailure(const GenerateRun::Failure& failure);

} // namespace Velarin
