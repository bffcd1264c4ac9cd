// What the run does with the scan's names, as one stage: counts them into
// the work files, thins the list while it holds more than 200 names, and
// ranks what is left into the top-60 table.
#pragma once

#include <string_view>

#include "records/channel.h"
#include "screen/console.h"
#include "tally/counting.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace quillory {

// tally_downloads, recount_list, thin_to_limit, rank_list. Called once,
// after a scan of the log at `log_path` that found downloads, with the
// scan's name tally; `list`
// ends as the thinning left it and `ranking` holds the top-60 table. Any
// failure propagates.
void tally_and_rank(Channels& files, Console& screen, const NameTally& names,
                    std::string_view log_path, std::string_view sysop_name, CountedList& list,
                    Ranking& ranking);

}  // namespace quillory
