// The log scan: reads the board's activity log once, item by item, sets
// since_date from the first logoff item, counts the download items, keeps
// the status screen's scan figures up to date and records every download
// name that the name extraction finds in file1.dat, changed as
// recorded_name.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/channel.h"
#include "records/text.h"
#include "records/work_files.h"
#include "screen/console.h"

namespace quillory {

class NameTally;

// What the scan makes of the log, for the stages after it.
struct LogScan {
  // Set by the caller (to today's date); the first logoff item replaces it
  // with the first 8 of its last 15 bytes (the date of "... logged off at
  // 12-01-94  07:27"; all of a shorter item's first 8).
  Text since_date;
  bool logoff_seen = false;
  float downloads_found = 0;
};

// file1.dat's records go to the system this many bytes at a time: at 64 KiB
// a 1 GB log cost 2,167 writes and the run about 2 % more; 1 MiB (the whole
// second-level cache of a core of the machines measured) gained nothing.
inline constexpr std::size_t kDownloadListBuffer = 256 * 1024;

// Opens `log_path` in read_shared mode on channel 1 of `files` and reads it
// to the end of its data; a log whose data end in blanks ends there.
// Records go to file1.dat (created by the first one, on channel 2) and to
// `names` (the download names as file1.dat will read back). At every end, a
// failure included, file1.dat holds exactly the records of the downloads
// scanned up to that point, `scan` the figures of that point, and `screen`
// shows them. A log whose line ends are LF alone, all or most of them (see
// line_ends_fail()), fails once it has been read, with file1.dat, `scan`
// and the screen as the scan left them; so, and first, does a log that is
// now shorter than the bytes the scan read from it (cut short while it was
// read).
void scan_log(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
              NameTally& names);

// How many of a log's line ends are LF alone: in data that hold no CR,
// every LF; else its LFs alone as LineEnds counts them (an LF CR or LF LF
// CR line end, or an LF at the end of the data, is none).
std::uint64_t line_ends_lf_alone(const LineEnds& ends);
// Whether they fail the log: when there is one at least, and they are at
// least as many as its CRs (the line ends the item reader sees). So a CR LF
// log with a few stray LFs is read as always.
bool line_ends_fail(const LineEnds& ends);

// What a check of the board learns of the log besides the scan's figures.
struct LogReading {
  static constexpr std::size_t kMostNamelessLines = 5;
  bool complete = false;         // read to its end: the figures below are set
  std::uint64_t size = 0;        // of the file when it was opened
  std::uint64_t data_bytes = 0;  // read before the end of the data
  bool ended_by_mark = false;    // a 0x1A ended the data, at offset data_bytes
  bool carriage_returns = false;
  bool line_feeds = false;
  LineEnds line_ends;
  // Download items that gave no name: how many, and the line numbers (lines
  // ending at LF) of the first kMostNamelessLines.
  std::uint64_t nameless_downloads = 0;
  std::vector<std::uint64_t> nameless_lines;
};

// The scan of scan_log, every read and every failure of it, with the work
// files left out: no file1.dat is made, `names` gathers the names it would
// hold, and `reading` gets the rest.
void read_log_through(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
                      NameTally& names, LogReading& reading);

}  // namespace quillory
