/*
 * Runs counting, recounting, thinning and ranking in this order, as the ranking reads the
 * file3.dat that the thinning left; without counted names it stops early.
 */
#include "tally/tally.h"

#include "tally/counting.h"
#include "tally/ranking.h"
#include "tally/thinning.h"

namespace quillory {

std::optional<Tally> tally_and_rank(Channels& files, Console& screen, const NameTally& names) {
  if (!tally_downloads(files, screen, names)) return std::nullopt;
  std::optional<Tally> tally(std::in_place);
  recount_list(files, tally->list);
  thin_to_limit(files, screen, tally->list);
  tally->ranking = rank_list(files);
  return tally;
}

}  // namespace quillory
