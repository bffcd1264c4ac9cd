/*
 * Runs counting, recounting, thinning and ranking in a fixed order, because each stage works on
 * what the earlier ones left in the files or `list`.
 */
#include "tally/tally.h"

#include "tally/counting.h"
#include "tally/ranking.h"
#include "tally/thinning.h"

namespace quillory {

void tally_and_rank(Channels& files, Console& screen, const NameTally& names,
                    std::string_view log_path, std::string_view sysop_name, CountedList& list,
                    Ranking& ranking) {
  tally_downloads(files, screen, names, log_path);
  recount_list(files, list);
  thin_to_limit(files, screen, list);
  rank_list(files, screen, sysop_name, ranking);
}

}  // namespace quillory
