#include "tally/tally.h"

#include "tally/counting.h"
#include "tally/ranking.h"
#include "tally/thinning.h"

namespace quillory {

void tally_and_rank(RunState& state) {
  tally_downloads(state);
  recount_list(state);
  thin_to_limit(state);
  rank_list(state);
}

}  // namespace quillory
