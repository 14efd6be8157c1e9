// The ways of a POSIX system that the core follows beside its disk: how its
// paths separate folders, and the shell that a printed command is pasted into.
#include "CliCommand.h"
#include "Disk.h"

namespace Velarin {

const char* const folderSeparators = "/";
const char folderSeparator = '/';
const Shell systemShell = Shell::posix;

} // namespace Velarin
