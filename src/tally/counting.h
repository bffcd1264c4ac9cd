// The counting stage: the list of downloads in file1.dat becomes file2.dat
// (each distinct name once, in the order of its first record) and
// file3.dat (each of those names with its count), and the recount tells
// how many records file3.dat holds.
//
// The files are exactly what reading file1.dat from its start once per
// distinct name, and file2.dat from its start once per download, would
// make. The stage gets there without reading file1.dat: the scan's name
// tally (name_tally.h) holds its names as the item reader gives them back,
// with how often each was recorded, in the order of their first record.
// file1.dat must hold exactly the bytes of the tally's records; a file of
// another size was changed by another program during the run, and counting
// it, or the tally, would publish what nobody logged, so that is a failure.
// A count is single-precision and raised by 1 per record: it stops growing
// at 16777216.
#pragma once

#include <cstdint>

#include "records/channel.h"
#include "screen/console.h"
#include "tally/name_tally.h"

namespace quillory {

// file3.dat as the thinning loop knows it: how many records it holds, and
// the threshold of the last thinning pass (1 before the first).
struct CountedList {
  float thin_threshold = 1;
  float listed_count = 0;
};

// Shows "Counting downloaded files," and "Please wait...". When the scan
// recorded no name, so that file1.dat was never made, there is nothing to
// count: returns false for the caller to say why. Else builds file2.dat (channel 2, emptied first)
// and file3.dat (channel 3, appended to, as the run's start-up has removed it), shows " Sorting
// file information" once the distinct names are known, and returns true with its files closed.
// Failures: file1.dat missing or not as the scan wrote it, and any failed open or write; the files
// keep what was written up to then.
[[nodiscard]] bool tally_downloads(Channels& files, Console& screen, const NameTally& names);

// Sets list.listed_count to the number of records in file3.dat, each read as a
// text item followed by a number item. A file whose data end after a text
// item, or with only blanks left, fails on that read.
void recount_list(Channels& files, CountedList& list);

// Opens file1.dat for reading on `channel`. False when it is missing and
// `names` holds no record: the scan recorded no name, so it was never made.
[[nodiscard]] bool open_download_list(Channels& files, const NameTally& names, Channel channel);

// The single-precision count of `records` equal records, each adding 1.
float download_count(std::uint64_t records);

}  // namespace quillory
