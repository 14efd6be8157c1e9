#include "DamagedRead.h"

#include "Hints.h"
#include "Text.h"
#include "Wording.h"

#include <algorithm>

namespace Velarin {

namespace {

// How many places a reason names before "and N more".
constexpr std::size_t namedPlaces = 5;

// The places a reason names, those of the root first: the files' names,
// sizes and chains are read from it, so its damage may explain the rest.
std::string places(const std::vector<ReadCheck::Damage>& damage)
{
    std::vector<ReadCheck::Damage> rootFirst = damage;
    std::stable_partition(rootFirst.begin(), rootFirst.end(), [](const ReadCheck::Damage& place) {
        return place.inRoot || place.kind == ReadCheck::Damage::Kind::droppedRootPage;
    });
    return ReadCheck::describe(rootFirst, namedPlaces);
}

const Hint readAgainHint(
    "Nothing was written. Read the console's NAND again and give every read, each after --xbox "
    "(velarin-cli generate --xbox READ1 --xbox READ2 --halvorn HALVORN_DUMP OUTPUT): the merge takes each page "
    "from a read that holds it.",
    "Nothing was written. Read the console's NAND again and " + Wording::addReadInWindow() +
        ": the merge takes each page from a read that holds it.");

// For a dump of several reads, all of them damaged at the same places.
const Hint addReadHint("Nothing was written: every read holds these places damaged. Read the console's NAND again "
                       "and add the read with one more --xbox: the merge takes each page from a read that holds it.",
                       "Nothing was written: every read holds these places damaged. Read the console's NAND again "
                       "and " + Wording::addReadInWindow() + ": the merge takes each page from a read that holds it.");

// For one read whose only damage may be the chip's own mark.
const Hint confirmMarkHint(
    "Nothing was written. Read the console's NAND again and give both reads, each after --xbox: where every read "
    "holds this page alike, it is the mark the chip came with, and the run goes on.",
    "Nothing was written. Read the console's NAND again and " + Wording::addReadInWindow() +
        ": where every read holds this page alike, it is the mark the chip came with, and Generate goes on.");

// For one read whose only damage may be the console's own loss.
const Hint confirmLossHint(
    "Nothing was written. Read the console's NAND again and give both reads, each after --xbox: where every read "
    "holds this loss alike, it is the console's own, and --accept-lost-data takes it into the image.",
    "Nothing was written. Read the console's NAND again and " + Wording::addReadInWindow() +
        ": where every read holds this loss alike, it is the console's own, and Generate asks whether to take it "
        "into the image.");

const Hint mergeAgainHint("Nothing was written: every read holds these places damaged. Read the chip again and "
                          "merge the new read with the others.");

const Hint damagedWarningHint = Hint("A console always leaves these marks on its flash, so the read lost them: "
                                     "read the NAND again and ") +
                                Wording::checkTwoReads() + Hint(".");

std::string theConsolesReason(const std::vector<ReadCheck::Damage>& damage)
{
    return places(damage) + ", alike in every read: the console's own flash lost this data";
}

// True when every read of a dump of two or more holds `block` alike.
bool readsAgreeOn(XFlashLayout::Block block, const DumpMerge::Decisions& reads)
{
    return reads.readCount >= 2 && std::none_of(reads.pages.begin(), reads.pages.end(),
                                                [&](const DumpMerge::Page& page) { return page.block == block; });
}

} // namespace

const char* const DamagedRead::acceptLossOption = "--accept-lost-data";

std::vector<ReadCheck::Damage> DamagedRead::withoutTheChipsOwnMarks(const std::vector<ReadCheck::Damage>& damage,
                                                                    const DumpMerge::Decisions& reads)
{
    std::vector<ReadCheck::Damage> kept;
    for (const ReadCheck::Damage& place : damage)
        if (!place.namedByReserve || !readsAgreeOn(place.place.block, reads))
            kept.push_back(place);
    return kept;
}

bool DamagedRead::isTheConsoles(const std::vector<ReadCheck::Damage>& damage, const DumpMerge::Decisions& reads)
{
    return !damage.empty() && std::all_of(damage.begin(), damage.end(), [&](const ReadCheck::Damage& place) {
        return place.mayBeTheConsoles() && readsAgreeOn(place.place.block, reads);
    });
}

std::string DamagedRead::reason(const std::vector<ReadCheck::Damage>& damage)
{
    return damage.size() == 1 ? "the read is damaged: " + places(damage)
                              : "the read is damaged in " + Text::grouped(damage.size()) + " places: " +
                                    places(damage);
}

Failure DamagedRead::refuseToGenerate(const RunFile& file, const std::vector<ReadCheck::Damage>& damage,
                                      std::size_t reads, bool theConsoles)
{
    const bool onlyLoss = std::all_of(damage.begin(), damage.end(),
                                      [](const ReadCheck::Damage& place) { return place.mayBeTheConsoles(); });
    const bool onlyMarks = std::all_of(damage.begin(), damage.end(),
                                       [](const ReadCheck::Damage& place) { return place.namedByReserve; });
    if (!theConsoles)
        return plainRefusal(FailureKind::damagedRead, Headline::damagedRead, file, reason(damage),
                            reads > 1   ? addReadHint
                            : onlyLoss  ? confirmLossHint
                            : onlyMarks ? confirmMarkHint
                                        : readAgainHint);
    const Hint hint(std::string("Nothing was written. Another read cannot help, and the image would carry the same "
                                "loss as the console's flash. To make it all the same, run generate again with ") +
                        acceptLossOption + ".",
                    "Nothing was written. Another read cannot help, and the image would carry the same loss as the "
                    "console's flash: answer Yes only to make it all the same.");
    return plainRefusal(FailureKind::damagedRead, Headline::consoleLostData, file, theConsolesReason(damage), hint);
}

Failure DamagedRead::refuseToMerge(const std::vector<ReadCheck::Damage>& damage, const DumpMerge::Decisions& reads)
{
    if (isTheConsoles(damage, reads))
        return plainRefusal(FailureKind::damagedRead, Headline::consoleLostData, {}, theConsolesReason(damage),
                            Hint(std::string("Nothing was written. Another read cannot help: velarin-cli generate ") +
                                 acceptLossOption + " with these reads makes an image that carries the loss."));
    return plainRefusal(FailureKind::damagedRead, Headline::damagedRead, {},
                        "every read holds the same damage, and so would the merged dump: " + places(damage),
                        mergeAgainHint);
}

Failure DamagedRead::refuseToRead(const RunFile& file, const std::vector<ReadCheck::Damage>& damage)
{
    return plainRefusal(FailureKind::damagedRead, Headline::damagedRead, file, reason(damage), damagedWarningHint);
}

Notice DamagedRead::warning(const RunFile& file, const std::vector<ReadCheck::Damage>& damage)
{
    return notice(file, reason(damage), damagedWarningHint);
}

Notice DamagedRead::lossAccepted(const RunFile& file, const std::vector<ReadCheck::Damage>& damage)
{
    return notice(file, theConsolesReason(damage) + ", and the image carries the same loss, as asked",
                  Hint("Keep the console's own flash as it is: only it may hold more than the image."));
}

} // namespace Velarin
