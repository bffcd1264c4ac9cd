// Steps 11 to 14 of the run as one: counting, the first recount, the
// thinning loop and the ranking.
#pragma once

#include "app/run_state.h"

namespace quillory {

// tally_downloads, recount_list, thin_to_limit, rank_list. Called once,
// after a log scan that found downloads; any failure propagates.
void tally_and_rank(RunState& state);

}  // namespace quillory
