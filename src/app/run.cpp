#include "app/run.h"

#include <memory>

#include "app/configuration.h"
#include "app/distinct_files.h"
#include "app/work_files.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/mono_bulletin.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/today.h"
#include "scan/log_scanner.h"
#include "screen/catalogue.h"
#include "screen/display.h"
#include "tally/tally.h"

namespace quillory {
namespace {

// One run at a time in a directory: a second run would reset the first
// one's work files under it. The lock is on quillory.cfg, held open for the
// whole run, so that no lock file can be left behind; the system releases it
// when the process ends. Taken before anything is shown, so that a refused
// run leaves the screen and every file as they were. Without a quillory.cfg
// there is nothing to lock, and reading the configuration fails.
platform::FileHandle lock_the_directory() {
  platform::FileHandle settings;
  if (platform::open_file(kConfigurationFile, platform::OpenFor::reading_without_waiting,
                          settings)) {
    return {};
  }
  bool taken = false;
  if (const platform::Error error = platform::lock_without_waiting(settings.get(), taken)) {
    throw Failure("cannot lock", kConfigurationFile, error);
  }
  if (!taken) throw Failure::stated("another quillory run is using this directory");
  return settings;
}

// `lock` holds the directory's lock from the start until the caller lets
// it go, after the run's files are closed.
void run_stages(RunState& state, platform::FileHandle& lock) {
  lock = lock_the_directory();
  state.screen.clear_screen();
  state.screen.present();
  state.thin_threshold = 1;
  read_configuration(state);
  check_distinct_files(state.configuration);
  show(state.screen, Message::title);
  show(state.screen, Message::maker_line);
  show(state.screen, Message::copyright_line);
  state.screen.present();
  reset_work_files(state);
  show(state.screen, Message::analyzing);
  show(state.screen, Message::analyzing_wait);
  state.screen.present();
  state.since_date = today_text();
  scan_log(state);
  if (state.downloads_found == 0) return;
  tally_and_rank(state);
  // Both bulletins or neither: callers must not see today's list in one
  // beside yesterday's in the other. Each is prepared in full, in the
  // monochrome-then-ANSI order; only then are both put in place.
  PreparedBulletin mono = prepare_mono_bulletin(state);
  PreparedBulletin ansi = prepare_ansi_bulletin(state);
  mono.commit();
  ansi.commit();
  // file5.dat stays: it is removed by the next run's reset.
  for (const char* name : {kDownloadsFile, kNamesFile, kCountsFile, kTopRowsFile}) {
    state.files.delete_file(name);
  }
}

}  // namespace

void reset_work_files(RunState& state) {
  for (const char* name : kWorkFiles) {
    // A link in a work file's place is removed, not written through: its
    // target may be any file the run can write.
    if (platform::is_symbolic_link(name)) state.files.delete_file(name);
    state.files.open_file(name, 1, Mode::write);
    write_field_record(state.files.writing(1), today_text());
    state.files.close_file(1);
    state.files.delete_file(name);
  }
}

void run_sequence(RunState& state) {
  platform::FileHandle lock;
  run_stages(state, lock);
}

int real_main() {
  // A file-size limit must show as a failed write, not end the program; a
  // closed standard output must not either.
  platform::treat_write_limits_as_errors();

  const platform::Handle output = platform::standard_output();
  const platform::Handle errors = platform::standard_error();
  const bool terminal = platform::is_terminal(output);
  std::unique_ptr<Display> display;
  if (terminal) {
    display = std::make_unique<TerminalDisplay>(output);
  } else {
    display = std::make_unique<SnapshotDisplay>(output);
  }
  auto state = std::make_unique<RunState>();
  state->screen.attach(display.get());
  // Interrupted, the run ends as the signal says; a bulletin's temporary
  // file goes (the work files stay, as after any failure), and a terminal
  // gets its colours back and the shell's prompt below the status screen.
  platform::end_on_interruption(terminal ? "\x1b[0m\x1b[21;1H" : "");

  platform::FileHandle lock;
  std::string failure;
  try {
    run_stages(*state, lock);
  } catch (const Failure& f) {
    failure = f.what();
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  }
  // Whatever was written stays; the screen shows what it showed.
  state->files.close_all();
  state->screen.finish();
  if (failure.empty()) return 0;

  // On a terminal the message goes below the status screen.
  if (terminal && platform::is_terminal(errors)) (void)platform::write_all(output, "\x1b[21;1H");
  (void)platform::write_all(errors, "quillory: " + failure + "\n");
  return 1;
}

}  // namespace quillory
