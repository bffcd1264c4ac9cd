#include "app/run.h"

#include <memory>
#include <vector>

#include "app/configuration.h"
#include "app/options.h"
#include "app/run_state.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/mono_bulletin.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/today.h"
#include "records/work_files.h"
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
  Console& screen = state.screen;
  Channels& files = state.files;
  screen.clear_screen();
  screen.present();
  state.list.thin_threshold = 1;
  state.configuration = read_configuration(files);
  const Configuration& configuration = state.configuration;
  show(screen, Message::title);
  show(screen, Message::maker_line);
  show(screen, Message::copyright_line);
  screen.present();
  reset_work_files(files);
  show(screen, Message::analyzing);
  show(screen, Message::analyzing_wait);
  screen.present();
  LogScan& scan = state.scan;
  scan.since_date = today_text();
  scan_log(configuration.log_path, files, screen, scan);
  progress.log_scanned = true;
  if (scan.downloads_found == 0) return;
  Ranking& ranking = state.ranking;
  tally_and_rank(files, screen, scan.name_tally, configuration.sysop_name, state.list, ranking);
  write_mono_bulletin(configuration.mono_bulletin_path, configuration.bbs_name, scan.since_date,
                      ranking.top_60, ranking.sysop_field);
  write_ansi_bulletin(configuration.ansi_bulletin_path, configuration.bbs_name, scan.since_date,
                      ranking.top_60, ranking.sysop_field);
  // file5.dat stays: it is removed by the next run's reset.
  for (const char* name : {kDownloadsFile, kNamesFile, kCountsFile, kTopRowsFile}) {
    files.delete_file(name);
  }
}

}  // namespace

void reset_work_files(Channels& files) {
  for (const char* name : kWorkFiles) {
    files.open_file(name, 1, Mode::write);
    write_field_record(files.writing(1), today_text());
    files.close_file(1);
    files.delete_file(name);
  }
}

void run_sequence(RunState& state) {
  Progress progress;
  run_stages(state, progress);
}

int real_main(int argc, const char* const* argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Options options = parse_options(arguments);
  switch (options.action) {
    case Options::Action::help:
      (void)platform::write_all(platform::standard_output(), usage_text());
      return 0;
    case Options::Action::version:
      (void)platform::write_all(platform::standard_output(), version_text());
      return 0;
    case Options::Action::usage_error:
      (void)platform::write_all(platform::standard_error(), "quillory: " + options.error + "\n");
      return 2;
    case Options::Action::run:
      break;
  }
  for (const std::string& directory : options.directories) {
    if (const platform::Error error = platform::change_directory(directory)) {
      // Nothing is on the screen yet.
      const Failure failure("cannot change to directory", directory, error);
      (void)platform::write_all(platform::standard_error(),
                                std::string("quillory: ") + failure.what() + "\n");
      return 1;
    }
  }

  // A file-size limit must show as a failed write, not end the program; a
  // closed standard output must not either.
  platform::treat_write_limits_as_errors();

  // Quiet: no display at all, so the run draws and prints nothing.
  const platform::Handle output = platform::standard_output();
  const platform::Handle errors = platform::standard_error();
  const bool terminal = !options.quiet && platform::is_terminal(output);
  std::unique_ptr<Display> display;
  if (terminal) {
    display = std::make_unique<TerminalDisplay>(output);
  } else if (!options.quiet) {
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
  } catch (const std::exception& e) {
    // Nothing else is thrown on purpose; whatever is, the run still ends
    // with its one line.
    failure = std::string("unexpected failure: ") + e.what();
  }
  // Whatever was written stays; the screen shows what it showed.
  state->files.close_all();
  state->screen.finish();
  if (failure.empty()) return 0;

  if (progress.log_scanned && holds_bare_line_feed(state->configuration.log_path)) {
    failure += " (the log's lines must end with CR LF, and " +
               quoted_path(state->configuration.log_path) +
               " holds a line feed without a carriage return)";
  }
  // On a terminal the message goes below the status screen.
  if (terminal && platform::is_terminal(errors)) (void)platform::write_all(output, "\x1b[21;1H");
  (void)platform::write_all(errors, "quillory: " + failure + "\n");
  return 1;
}

}  // namespace quillory
