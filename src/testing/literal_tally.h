// The counting stage and the thinning loop done the slow way, step by step
// on the files: file1.dat is read from its start once per distinct name,
// file2.dat from its start once per download, and every thinning pass is
// made. Only the memory for the current name, one probe and one count is
// used. This is the reference that the fast stages (counting.h,
// thinning.h) are tested against; the program does not use it.
//
// The stages use the same channels, screen entries and failures as the
// fast ones: file1.dat on channel 1, file2.dat on channel 2, file3.dat on
// channel 3.
#pragma once

#include <optional>
#include <string_view>

#include "records/channel.h"
#include "screen/console.h"
#include "tally/counting.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"
#include "tally/tally.h"

namespace quillory::literal {

// Appends `name` to file2.dat unless file2.dat, read from its first
// record, gives an equal item before its end.
void add_if_new(Channels& files, std::string_view name);

// Counts the items of file1.dat equal to `name` (reading all of it) in
// single precision and appends the record (name, count) to file3.dat.
void count_and_append(Channels& files, std::string_view name);

// Shows the counting messages, builds file2.dat from file1.dat with
// add_if_new, shows " Sorting file information", then applies
// count_and_append to every item of file2.dat. False as for
// quillory::tally_downloads.
[[nodiscard]] bool tally_downloads(Channels& files, Console& screen, const NameTally& names);

// While listed_count is above 200: thin_list, then recount_list. There is
// no end when the threshold stops rising below the counts; callers keep
// to inputs where it does not.
void thin_to_limit(Channels& files, Console& screen, CountedList& list);

// tally_downloads, recount_list, thin_to_limit, rank_list, as
// quillory::tally_and_rank.
std::optional<Tally> tally_and_rank(Channels& files, Console& screen, const NameTally& names);

}  // namespace quillory::literal
