// The ways of Windows that the core follows beside its disk: how its paths
// separate folders, and the shells that a printed command is pasted into.
#include "CliCommand.h"
#include "Disk.h"

namespace Velarin {

const char* const folderSeparators = "/\\";
const char folderSeparator = '\\';
const Shell systemShell = Shell::windows;

} // namespace Velarin
