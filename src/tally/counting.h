// The counting stage: the list of downloads in file1.dat becomes file2.dat
// (each distinct name once, in the order of its first record) and
// file3.dat (each of those names with its count), and the recount tells
// how many records file3.dat holds.
//
// The files are exactly what reading file1.dat from its start once per
// distinct name, and file2.dat from its start once per download, would
// make; the stage gets there in time linear in the number of downloads:
//
// - Names are what the item reader gives back from file1.dat, so 0x00 bytes
//   are dropped, and a name holding a double quote splits into several
//   items and shifts the reading of the records after it. "New" means "not
//   among the items file2.dat reads back as at that moment", and file3.dat
//   gets one record per item file2.dat reads back as in the end, with the
//   number of items of file1.dat equal to it (0 when there is none).
// - A count is single-precision and raised by 1 per record: it stops
//   growing at 16777216.
//
// When the scan's name tally is exact and accounts for every byte of file1.dat,
// the stage takes the names and counts from it and does not read the file;
// otherwise it reads file1.dat once, item by item.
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

// Shows "Counting downloaded files," and "Please wait...", builds file2.dat
// (channel 2, emptied first) and file3.dat (channel 3, appended to, as the
// run's start-up has removed it), shows " Sorting file information" once
// the distinct names are known, and returns with its files closed.
// Failures: file1.dat missing (the message says that downloads were found
// but no download name could be taken from any of them), a read of
// file1.dat past the end of its data, and any failed open or write; the
// files keep what was written up to then.
void tally_downloads(Channels& files, Console& screen, const NameTally& names);

// Sets list.listed_count to the number of records in file3.dat, each read as a
// text item followed by a number item. A file whose data end after a text
// item, or with only blanks left, fails on that read.
void recount_list(Channels& files, CountedList& list);

// Opens file1.dat for reading on `channel`; a missing file is a failure
// that says why a run gets there when `names` holds no record.
void open_download_list(Channels& files, const NameTally& names, Channel channel);

// The single-precision count of `records` equal records, each adding 1.
float download_count(std::uint64_t records);

}  // namespace quillory
