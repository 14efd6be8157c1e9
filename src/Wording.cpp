#include "Wording.h"

#include "RunOutcome.h"

namespace Velarin::Wording {

const char* const deviceChip = "Halvorn chip";
const char* const deviceDump = Role::device;

const char* const addReadItem = "Add another read...";
const char* const clearReadsItem = "Clear reads";
const char* const removeReadItem = "Remove read";
const char* const checkFlashItem = "Check the flashed chip...";

const Hint& checkTwoReads()
{
    static const Hint hint("check two reads with velarin-cli compare",
                           "give the dump's row two reads (drop both files on it), which Generate merges page by "
                           "page");
    return hint;
}

const std::string& addReadInWindow()
{
    static const std::string text = std::string("right-click the dump's field and choose \"") + addReadItem +
                                    "\", or drop every read of the dump on its row at once";
    return text;
}

const Hint& readAgainAndMerge()
{
    static const Hint hint("The read is damaged: read the NAND again and check the two reads with velarin-cli "
                           "compare; velarin-cli merge rebuilds one good dump from several reads.",
                           "The read is damaged: read the NAND again and " + addReadInWindow() +
                               ": Generate merges the reads into one good dump.");
    return hint;
}

const char* const pipeADump = "Pipe or redirect a dump into it: velarin-cli info - < dump.bin";

const char* const rebuildFromTheReads = "read the chip again, or rebuild one dump from the reads with velarin-cli "
                                        "merge";

} // namespace Velarin::Wording
