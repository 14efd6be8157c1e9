#include "CompareRun.h"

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

CompareRun::Outcome CompareRun::run(const std::string& firstPath, const std::string& secondPath)
{
    Outcome outcome;
    const RunFile firstFile{Role::dumpA, firstPath};
    const RunFile secondFile{Role::dumpB, secondPath};
    if (namesOneFile(firstPath, secondPath)) {
        outcome.failure = misuse(secondFile, sameFileReason(firstPath), sameFileHint);
        return outcome;
    }
    XNandFlashUPtr first;
    XNandFlashUPtr second;
    if (attempt(outcome.failure, firstFile, [&] { first = loadDump(firstFile, outcome.warnings); }) &&
        attempt(outcome.failure, secondFile, [&] { second = loadDump(secondFile, outcome.warnings); }))
        outcome.differences = compareDumps(*first, *second);
    return outcome;
}

} // namespace Velarin
