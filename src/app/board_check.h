// quillory --check: every check and every read of a run, without any of its
// changes, so that a SysOp learns before the night what the run will do.
// Nothing is reset, created, written, deleted or renamed, and nothing is
// drawn: the run's lock is taken, quillory.cfg read, the distinct-files
// check made, the log read through as the scan reads it (without the work
// file it writes), and each bulletin's place examined as its preparation
// would, each by the run's own function, so that each fails as in a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"

namespace quillory {

// The report: "label: value" lines, in the order of the run's steps.
// Warnings are the lines labelled "warning": what a run does without
// failing that a SysOp should know of (no download, an early end mark,
// downloads without a name, stale temporary files).
class CheckReport {
 public:
  void add(std::string_view label, std::string_view value);
  void warn(std::string_view value);
  // Every line, or the warnings alone; each ended by LF.
  std::string text(bool warnings_only) const;

 private:
  struct Line {
    bool warning;
    std::string text;
  };
  std::vector<Line> lines_;
};

// Checks the board in the current directory, adding to `report` as it goes.
// `state` holds the configuration and the scan's figures as a run would;
// its screen should have no display. The caller holds the directory's lock
// (lock_board_directory). Throws the Failure that a run would meet first,
// with `report` as far as it got.
void check_board(RunState& state, CheckReport& report);

}  // namespace quillory
