// velarin-cli: the Generate action from a terminal, and a look into a dump
// before flashing.
//
//   velarin-cli generate [--accept-lost-data] XBOX_DUMP HALVORN_DUMP OUTPUT
//   velarin-cli generate [--accept-lost-data] --xbox READ [--xbox READ ...] --halvorn READ [--halvorn READ ...] OUTPUT
//   velarin-cli verify IMAGE HALVORN_DUMP [XBOX_DUMP]
//   velarin-cli verify IMAGE --halvorn READ [--halvorn READ ...] [--xbox READ ...]
//   velarin-cli check-flash IMAGE READBACK [READBACK ...]
//   velarin-cli compare DUMP_A DUMP_B
//   velarin-cli merge READ1 READ2 [READ3 ...] OUTPUT
//   velarin-cli info DUMP
//   velarin-cli extract DUMP DIR [NAME ...]
//
// The second forms of generate and verify merge a dump's reads first, as
// merge does; each option is given once for each read, one of each at
// least (verify may leave out the Xbox 360 dump).
//
// Exit status: 0 success, 1 verify found a fault in an image, a chip that
// does not hold its image, dumps that differ or reads that cannot be
// merged (a page unresolved, or reads of different chips), 2 usage error,
// 3 I/O error, 4 a file system inconsistency (a lost block), 5 not enough
// free blocks, 6 any other error of the program, 7 a damaged read of a
// console (see ReadCheck). A failure is the line "velarin-cli: error:
// <role> '<path>': <reason>" and the line "hint: <what to do next>" on
// standard error; a warning, which does not stop a run, the same with
// "warning". "--" ends the options; --help after a command shows its help.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Velarin {

class CommandLine {
public:
    CommandLine(std::ostream& out, std::ostream& err);

    // Runs the command that `arguments` (without the program's name) give,
    // and returns the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    std::ostream& out;
    std::ostream& err;
};

} // namespace Velarin
