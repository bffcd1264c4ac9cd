// The counting stage made from file1.dat alone, in one reading of it: the
// plain form of what the program's counting stage takes from the scan's
// name tally. It counts file1.dat's items as the item reader gives them,
// whatever the file holds (names with double quotes, which split and shift
// the records after them, raw bytes no scan writes), and makes exactly the
// file2.dat and file3.dat of the slow reference (literal_tally.h), in time
// linear in the number of downloads. The tests and fuzz targets hold the
// reference, this form and the tally's counting together.
#pragma once

#include "records/channel.h"
#include "screen/console.h"
#include "tally/name_tally.h"

namespace quillory::one_pass {

// As quillory::tally_downloads, with file1.dat read once in place of the
// tally (`names` serves only to tell a missing file1.dat's cause).
[[nodiscard]] bool tally_downloads(Channels& files, Console& screen, const NameTally& names);

}  // namespace quillory::one_pass
