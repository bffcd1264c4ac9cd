#include "app/run.h"

#include <memory>

#include "app/configuration.h"
#include "app/work_files.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/mono_bulletin.h"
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

// Where a run got to, for the failure message.
struct Progress {
  bool log_scanned = false;
};

void run_stages(RunState& state, Progress& progress) {
  state.screen.clear_screen();
  state.screen.present();
  state.thin_threshold = 1;
  read_configuration(state);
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
  progress.log_scanned = true;
  if (state.downloads_found == 0) return;
  tally_and_rank(state);
  write_mono_bulletin(state);
  write_ansi_bulletin(state);
  // file5.dat stays: it is removed by the next run's reset.
  for (const char* name : {kDownloadsFile, kNamesFile, kCountsFile, kTopRowsFile}) {
    state.files.delete_file(name);
  }
}

}  // namespace

void reset_work_files(RunState& state) {
  for (const char* name : kWorkFiles) {
    state.files.open_file(name, 1, Mode::write);
    write_field_record(state.files.writing(1), today_text());
    state.files.close_file(1);
    state.files.delete_file(name);
  }
}

void run_sequence(RunState& state) {
  Progress progress;
  run_stages(state, progress);
}

int real_main() {
  // A file-size limit must show as a failed write, not end the program; a
  // closed standard output must not either.
  platform::treat_write_limits_as_errors();

  const platform::Handle output = platform::standard_output();
  const platform::Handle errors = platform::standard_error();
  const bool terminal = platform::is_terminal(output) && platform::prepare_terminal(output);
  std::unique_ptr<Display> display;
  if (terminal) {
    display = std::make_unique<TerminalDisplay>(output);
  } else {
    display = std::make_unique<SnapshotDisplay>(output);
  }
  auto state = std::make_unique<RunState>();
  state->screen.attach(display.get());

  Progress progress;
  std::string failure;
  try {
    run_stages(*state, progress);
  } catch (const Failure& f) {
    failure = f.what();
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  }
  // Whatever was written stays; the screen shows what it showed.
  state->files.close_all();
  state->screen.finish();
  if (failure.empty()) {
    platform::restore_terminal();
    return 0;
  }

  if (progress.log_scanned && holds_bare_line_feed(state->configuration.log_path)) {
    failure += " (the log's lines must end with CR LF, and " + state->configuration.log_path +
               " holds a line feed without a carriage return)";
  }
  // On a terminal the message goes below the status screen.
  if (terminal && platform::is_terminal(errors)) (void)platform::write_all(output, "\x1b[21;1H");
  platform::restore_terminal();
  (void)platform::write_all(errors, "quillory: " + failure + "\n");
  return 1;
}

}  // namespace quillory
