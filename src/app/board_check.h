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
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace quillory {

// The report: "label: value" lines, in the order of the run's steps, and
// the failure that ended the check, if any. Warnings are the lines labelled
// "warning": what a run does without failing that a SysOp should know of
// (no download, an early end mark, downloads without a name, stale
// temporary files).
class CheckReport {
 public:
  void add(std::string_view label, std::string_view value);
  void warn(std::string_view value);
  void fail(std::string message) { failure_ = std::move(message); }
  // Every line, or the warnings alone; each ended by LF.
  std::string text(bool warnings_only) const;
  // The message of the failure that a run would meet first; empty when a
  // run would meet none.
  const std::string& failure() const { return failure_; }

 private:
  struct Line {
    bool warning;
    std::string text;
  };
  std::vector<Line> lines_;
  std::string failure_;
};

// Checks the board in the current directory, whose lock the caller holds
// (lock_the_directory), and gives the report, as far as the check got when
// it met the failure a run would meet first; every file the check opened is
// closed by then.
CheckReport check_board();

}  // namespace quillory
