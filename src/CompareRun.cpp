#include "CompareRun.h"

#include "RunSteps.h"

namespace Velarin {

namespace {

// --- What compare tells its user ---------------------------------------------

std::string sameFileReason(const std::string& firstPath)
{
    return "is the same file as dump A '" + firstPath + "'";
}
const char* const sameFileHint = "Read the chip a second time into a new file and compare the two reads: one read "
                                 "compared with itself proves nothing.";

} // namespace

CompareRun::Outcome CompareRun::run(const std::string& firstPath, const std::string& secondPath, Disk& disk)
{
    Outcome outcome;
    const std::vector<XNandFlashUPtr> dumps = loadDistinctDumps(
        {Role::dumpA, firstPath}, {Role::dumpB, secondPath}, outcome, sameFileReason(firstPath), sameFileHint, disk);
    // No dumps means that loading was refused or failed. `differences` then stays empty, so a
    // caller must look at `failure` first.
    if (!dumps.empty())
        outcome.differences = compareDumps(*dumps[0], *dumps[1]);
    return outcome;
}

} // namespace Velarin
