// What the run does with the scan's names, as one stage: counts them into
// the work files, thins the list while it holds more than 200 names, and
// ranks what is left into the top-60 table.
#pragma once

#include <optional>

#include "records/channel.h"
#include "screen/console.h"
#include "tally/counting.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace quillory {

// What the stage makes: file3.dat's list as the thinning left it, and the
// ranking.
struct Tally {
  CountedList list;
  Ranking ranking;
};

// tally_downloads, recount_list, thin_to_limit, rank_list. Called once,
// after a scan that found downloads, with the scan's name tally. Empty when
// the scan recorded no name, so that there was nothing to count (the
// counting stage's messages are shown): the caller says why. Any failure
// propagates.
std::optional<Tally> tally_and_rank(Channels& files, Console& screen, const NameTally& names);

}  // namespace quillory
