// What the runs say of a dump whose read check failed (see ReadCheck): the
// reason, which names the places; the next step, which is to read the chip
// again and merge the reads, in each front end's words; and the one case
// that no read can mend, a loss that every read of the console agrees on.
#pragma once

#include "DumpMerge.h"
#include "ReadCheck.h"
#include "RunOutcome.h"

#include <vector>

namespace Velarin {

class DamagedRead {
public:
    // True when the damage is the console's own: every place is one that a
    // new read cannot mend (ReadCheck::Damage::mayBeTheConsoles) and the
    // dump's reads, two at least, all hold its block alike.
    static bool isTheConsoles(const std::vector<ReadCheck::Damage>& damage, const DumpMerge::Decisions& reads);

    // `damage` without the places that are the chip's own where every read
    // holds them alike: page 0 of a bad block that a reserve block names,
    // which reads all 0x00, is a dropped page in one read and the mark the
    // chip came with when two reads or more agree on it.
    static std::vector<ReadCheck::Damage> withoutTheChipsOwnMarks(const std::vector<ReadCheck::Damage>& damage,
                                                                  const DumpMerge::Decisions& reads);

    // The failure of a generate run from the console's dump `file`, of
    // `reads` reads, that is damaged at `damage`: read the chip again, or
    // where the damage is the console's own, go on only knowingly.
    static Failure refuseToGenerate(const RunFile& file, const std::vector<ReadCheck::Damage>& damage,
                                    std::size_t reads, bool theConsoles);
    // The failure of a merge of `reads` whose merged dump is damaged at
    // `damage`, every read holding those places damaged: nothing is written.
    static Failure refuseToMerge(const std::vector<ReadCheck::Damage>& damage, const DumpMerge::Decisions& reads);
    // The failure of a run that cannot read `file` for its damage: a dump
    // whose newest root lost its page 0, and no other root.
    static Failure refuseToRead(const RunFile& file, const std::vector<ReadCheck::Damage>& damage);
    // A warning of the damage of `file`'s read, for a run that goes on (info).
    static Notice warning(const RunFile& file, const std::vector<ReadCheck::Damage>& damage);
    // The warning of a run that goes on past the console's own loss, as asked.
    static Notice lossAccepted(const RunFile& file, const std::vector<ReadCheck::Damage>& damage);

    // "the read is damaged: page 7 of block 148, …" or "… in 3 places: …".
    static std::string reason(const std::vector<ReadCheck::Damage>& damage);
    // The command line's option that makes an image carry the console's own loss.
    static const char* const acceptLossOption;
};

} // namespace Velarin
