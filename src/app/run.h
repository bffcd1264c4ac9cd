// The run sequence: one pass from start to end, stage after stage, with one
// place where every failure ends up.
#pragma once

#include "app/run_state.h"
#include "platform/file_system.h"
#include "records/channel.h"

namespace quillory {

// Makes sure none of the five work files exists: each is created (or
// emptied), given one record holding today's date, closed and deleted, so
// that a leftover that cannot be replaced fails here, before the log is read.
// A symbolic link in a work file's place is deleted first, its target left
// as it was.
void reset_work_files(Channels& files);

// Takes the lock on the board in the current directory (see
// platform::lock_current_directory), held while the handle stays open: a
// second run or check there fails at once, its line saying what may hold
// the lock (on POSIX any process that can read the directory, named by its
// process id where the system shows it; on Windows any program that holds
// quillory.cfg open).
platform::FileHandle lock_board_directory();

// Runs the stages in order on `state` in the current directory (its screen
// attached to a display, or not), whose lock the caller holds
// (lock_board_directory) until the run's files are closed: a second run
// must not start on them before. Returns when the run is complete or has
// ended early for want of downloads; any failure propagates as Failure.
void run_sequence(RunState& state);

// The program, given main's arguments (see app/options.h): --help and
// --version print their text and return 0; wrong arguments give one line
// ("quillory: ...") on standard error and return 2, and neither reads or
// writes anything else. Otherwise it changes to each -C directory, takes
// the lock (refused, it writes its line and nothing else: no screen, no
// change to the terminal), sets up the display for standard output (none
// with -q), runs the sequence in the
// current directory, and returns the exit status: 0 for a complete run and
// for an early end, 1 for a failure, whose one-line message ("quillory:
// ...") goes to standard error.
int real_main(int argc, const char* const* argv);

}  // namespace quillory
