// The run sequence: one pass from start to end, stage after stage, with one
// place where every failure ends up.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/channel.h"
#include "records/failure.h"
#include "screen/console.h"

namespace quillory {

// Makes sure none of the five work files exists: each is created (or
// emptied), given one record holding today's date, closed and deleted, so
// that a leftover that cannot be replaced fails here, before the log is read.
// What stands at each name is dealt with as WorkFileRegistry::plan_leftover
// decides: a symbolic link, FIFO, socket, device or hard link is deleted
// unopened first (a link's target left as it was).
void reset_work_files(Channels& files);

// Takes the lock on the board in the current directory (see
// platform::lock_current_directory), held while the handle stays open: a
// second run or check there fails at once, its line saying what may hold
// the lock (on POSIX any process that can read the directory, named by its
// process id where the system shows it; on Windows any program that holds
// quillory.cfg open).
platform::FileHandle lock_the_directory();

// Runs the stages in order in the current directory, whose lock the caller
// holds (lock_the_directory) until the run's files are closed: a second run
// must not start on them before. Works on the run's `files` and `screen`
// (attached to a display, or not). Returns when the run is complete or has
// ended early for want of downloads; any failure propagates as Failure.
// The warnings that the SysOp should see whatever the outcome (an old
// bulletin that a failed run kept aside) are added to `warnings`, for
// standard error once the run is over.
void run_sequence(Channels& files, Console& screen, std::vector<std::string>& warnings);

// The failure of a run whose log, at `log_path`, held downloads but gave no
// name (file1.dat was never made): it names the log, where the cause is.
Failure no_download_name_failure(std::string_view log_path);

// Runs `stage`, giving the message of the failure that ended it, if any.
// Running out of memory goes on to the caller: no message can be built
// then (real_main writes that line from fixed texts).
template <class Stage>
std::string failure_of(Stage stage) {
  try {
    stage();
  } catch (const Failure& f) {
    return f.what();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // Nothing else is thrown on purpose; whatever is, the run still ends
    // with its one line.
    return std::string("unexpected failure: ") + e.what();
  }
  return {};
}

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
