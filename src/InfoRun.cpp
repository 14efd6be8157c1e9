#include "InfoRun.h"

#include "DumpInfo.h"

namespace Velarin {

namespace {

// --- Texts ------------------------------------------------------------------

std::string dumpLine(const std::string& path)
{
    return "Dump: " + path + "\n";
}

} // namespace

InfoRun::Outcome InfoRun::run(const std::string& path, Disk& disk)
{
    Outcome outcome;
    const RunFile file{Role::dump, path};
    attempt(outcome.failure, file, [&] {
        const XNandFlashUPtr image = loadDump(file, outcome.warnings, disk);
        outcome.report = dumpLine(path);
        DumpInfo::describe(*image, outcome.report);
    });
    return outcome;
}

} // namespace Velarin
