// Thinning: while file3.dat lists more than 200 names, passes raise
// thin_threshold by 1 each and keep only the names counted at least that
// often, until at most 200 remain for the ranking.
#pragma once

#include <string_view>

#include "records/channel.h"
#include "screen/console.h"
#include "tally/counting.h"

namespace quillory {

// The most names the ranking takes.
inline constexpr int kMostListed = 200;

// One pass: shows "   Thinning files........", adds 1 to list.thin_threshold,
// writes to file5.dat (channel 2, emptied first) every record of file3.dat
// (channel 1) whose number item is at least the threshold, as it was read,
// moves the cursor to row 20, column 1, and copies file5.dat over
// file3.dat. file5.dat stays. Failures: a missing or unreadable file3.dat,
// a failed write, a failed copy.
void thin_list(Channels& files, Console& screen, CountedList& list);

// The thinning loop of the run: while list.listed_count (set by the recount
// before) is above 200, one pass and a recount. The files, the threshold,
// listed_count and the screen end exactly as after those passes, but the
// passes that could only repeat the same filtering are not made:
//
// When every record of file3.dat reads back as it would be written again
// (its text holds no double quote, and the text of its number reads back
// as the same number), a pass only drops the records below its threshold,
// and so do all later ones. The loop then sets the threshold just below the
// first one that leaves at most 200 names and makes that one pass; every
// pass it skips would have shown the same message at the same place and
// moved the cursor to the same cell. Otherwise it makes single passes until
// the list is in that shape or short enough.
//
// A list in that shape that keeps more than 201 names at every threshold
// the single-precision threshold can reach (more than 200 names counted at
// least 16777216 times) would make the passes go on for ever; that is a
// failure, before any pass.
void thin_to_limit(Channels& files, Console& screen, CountedList& list);

// Copies the work file `from` over the work file `to` byte for byte, all
// bytes including any 0x1A: `to` is created or emptied and written in
// place. Both are opened through `work_files`, so only files the run made
// are read and written. Prints nothing. Failures: `from` cannot be opened
// or read, `to` cannot be created, opened or written.
void copy_work_file(WorkFileRegistry& work_files, const char* from, const char* to);

// Where the threshold of the loop stands before its last pass. `threshold`
// is thin_threshold before the first pass; passes add 1 in single
// precision until a threshold exceeds `cut` (the 201st largest count, so
// that at most 200 are at least the threshold).
struct LastPass {
  bool ends;               // false: the threshold stops rising at or below the cut
  float threshold_before;  // thin_threshold before the last pass (when ends)
  float stuck_at;          // where the threshold stops rising (when !ends)
};
LastPass last_thinning_pass(float threshold, float cut);

}  // namespace quillory
