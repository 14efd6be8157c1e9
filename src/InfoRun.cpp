#include "InfoRun.h"

#include "DamagedRead.h"
#include "DumpInfo.h"
#include "RunSteps.h"
#include "Text.h"
#include "Wording.h"

namespace Velarin {

namespace {

// How many pages a warning names before "and N more".
constexpr std::size_t namedPages = 5;

// --- Texts ------------------------------------------------------------------

std::string dumpLine(const std::string& path)
{
    return "Dump: " + path + "\n";
}

std::string edcFailuresReason(const std::vector<FileData::Page>& pages)
{
    if (pages.size() == 1)
        return FileData::describe(pages.front()) + " fails its EDC check";
    return Text::grouped(pages.size()) +
           " pages fail their EDC check: " + Text::someOf(pages, namedPages, FileData::describe);
}

} // namespace

InfoRun::Outcome InfoRun::run(const std::string& path, Disk& disk)
{
    Outcome outcome;
    const RunFile file{Role::dump, path};
    attempt(outcome.failure, file, [&] {
        const XNandFlashUPtr image = loadDump(file, outcome.warnings, disk);
        outcome.report = dumpLine(path);
        const DumpInfo::Damage damage = DumpInfo::describe(*image, outcome.report);
        if (!damage.edcFailures.empty())
            outcome.warnings.push_back(
                notice(file, edcFailuresReason(damage.edcFailures), Wording::readAgainAndMerge()));
        if (!damage.read.empty())
            outcome.warnings.push_back(DamagedRead::warning(file, damage.read));
    });
    return outcome;
}

} // namespace Velarin
