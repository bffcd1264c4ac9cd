// The log scan: reads the board's activity log once, item by item, sets
// since_date from the first logoff item, counts the download items, keeps
// the status screen's scan figures up to date and records every download
// name that the name extraction finds in file1.dat.
#pragma once

#include "app/run_state.h"
#include "app/work_files.h"

namespace quillory {

// Opens state.configuration.log_path in read_shared mode on channel 1 and
// reads it to the end of its data; a log whose data end in blanks ends
// there. Records go to file1.dat (created by the first one, on channel 2)
// and to state.name_tally. At every end, a failure included, file1.dat
// holds exactly the records of the downloads scanned up to that point and
// the screen shows the figures of that point. A log whose data hold an LF
// and no CR (saved with LF line ends alone) fails once it has been read,
// with file1.dat and the screen as the scan left them.
void scan_log(RunState& state);

}  // namespace quillory
