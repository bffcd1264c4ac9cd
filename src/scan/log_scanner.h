// The log scan: reads the board's activity log once, item by item, sets
// since_date from the first logoff item, counts the download items, keeps
// the status screen's scan figures up to date and records every download
// name that the name extraction finds in file1.dat.
#pragma once

#include <string>

#include "records/channel.h"
#include "records/text.h"
#include "records/work_files.h"
#include "screen/console.h"

namespace quillory {

class NameTally;

// What the scan makes of the log, for the stages after it.
struct LogScan {
  // Set by the caller (to today's date); the first logoff item replaces it
  // with its first 8 bytes.
  Text since_date;
  float logoff_seen = 0;
  float downloads_found = 0;
};

// Opens `log_path` in read_shared mode on channel 1 of `files` and reads it
// to the end of its data; a log whose data end in blanks ends there.
// Records go to file1.dat (created by the first one, on channel 2) and to
// `names` (the download names as file1.dat will read back). At every end, a
// failure included, file1.dat holds exactly the records of the downloads
// scanned up to that point, `scan` the figures of that point, and `screen`
// shows them. A log whose data hold
// an LF and no CR (saved with LF line ends alone) fails once it has been
// read, with file1.dat, `scan` and the screen as the scan left them.
void scan_log(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
              NameTally& names);

}  // namespace quillory
