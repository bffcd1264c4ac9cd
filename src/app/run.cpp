#include "app/run.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/board_check.h"
#include "app/configuration.h"
#include "app/distinct_files.h"
#include "app/options.h"
#include "app/run_state.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/bulletin_file.h"
#include "bulletin/mono_bulletin.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/today.h"
#include "records/work_file_registry.h"
#include "records/work_files.h"
#include "scan/log_scanner.h"
#include "screen/catalogue.h"
#include "screen/display.h"
#include "tally/tally.h"

namespace quillory {

// One run at a time in a directory: a second run would reset the first
// one's work files under it. The lock is the directory's own (see
// platform::lock_current_directory), so replacing quillory.cfg lets no
// second run in, and no lock file can be left behind; the system releases
// it when the process ends. Anybody who can read the directory can hold
// it, so the refusal blames no run in particular.
platform::FileHandle lock_the_directory() {
  platform::FileHandle lock;
  bool taken = false;
  platform::LockHolder holder;
  if (const platform::Error error =
          platform::lock_current_directory(kConfigurationFile, lock, taken, holder)) {
    throw Failure("cannot lock", ".", error);
  }
  if (taken) return lock;
  if (holder.settings_file) {
    throw Failure::stated(std::string(kConfigurationFile) +
                          " is open in another program, or another quillory run is using this "
                          "directory");
  }
  std::string message =
      "another process holds the lock on this directory (a quillory run or check, or another "
      "program)";
  if (holder.process_id != 0) message += ": process id " + std::to_string(holder.process_id);
  throw Failure::stated(message);
}

Failure no_download_name_failure(std::string_view log_path) {
  // The cause is in the log, not in the file that was never made.
  return Failure::stated(
      quoted_path(log_path) +
          ": downloads were found, but no download name could be taken from any of them",
      std::string(log_path));
}

namespace {

// The bulletin step: both bulletins or neither. Callers must not see
// today's list in one beside yesterday's in the other, so each is prepared
// in full, in the monochrome-then-ANSI order, and only then are both put in
// place, as one step. A killed run's temporary files of each bulletin go
// as it is prepared.
void put_up_bulletins(Console& screen, const Configuration& configuration, BulletinPlace mono_place,
                      BulletinPlace ansi_place, std::string_view since_date,
                      const TopTable& top_60) {
  show(screen, Message::creating_mono);
  show(screen, Message::creating_ansi);
  screen.present();
  set_doing("writing the bulletins");
  PreparedBulletin mono = prepare_mono_bulletin(std::move(mono_place), configuration.bbs_name,
                                                since_date, top_60, configuration.sysop_name);
  PreparedBulletin ansi = prepare_ansi_bulletin(std::move(ansi_place), configuration.bbs_name,
                                                since_date, top_60, configuration.sysop_name);
  put_in_place(mono, &ansi);
}

}  // namespace

void run_sequence(Channels& files, Console& screen, std::vector<std::string>& warnings) {
  screen.clear_screen();
  screen.present();
  const auto state = std::make_unique<RunState>();
  set_doing("reading quillory.cfg");
  state->configuration = read_configuration(files);
  const Configuration& configuration = state->configuration;
  // The bulletins' places are found once, here, and held to the end, so
  // that nothing done to their paths during the run can steer the writes.
  set_doing("finding the bulletins' places");
  BulletinPlace ansi_place("the ANSI bulletin", configuration.ansi_bulletin_path);
  BulletinPlace mono_place("the monochrome bulletin", configuration.mono_bulletin_path);
  check_distinct_files(configuration, ansi_place, mono_place);
  for (const BulletinPlace* place : {&mono_place, &ansi_place}) {
    for (const std::string& kept : place->kept_aside()) {
      warnings.push_back("warning: " + place->kept_aside_warning(kept));
    }
  }
  show(screen, Message::title);
  show(screen, Message::maker_line);
  show(screen, Message::copyright_line);
  // The title at once, and the stage before a log that may be slow to come
  // (a FIFO whose writer has not started): the draws just before were too
  // recent for present().
  screen.present_now();
  set_doing("resetting the work files");
  reset_work_files(files);
  show(screen, Message::analyzing);
  show(screen, Message::analyzing_wait);
  screen.present_now();
  LogScan& scan = state->scan;
  scan.since_date = today_text();
  set_doing("scanning the log");
  scan_log(configuration.log_path, files, screen, scan, state->name_tally);
  if (scan.downloads_found == 0) return;
  set_doing("counting, thinning and ranking the downloads");
  std::optional<Tally> tally = tally_and_rank(files, screen, state->name_tally);
  if (!tally) throw no_download_name_failure(configuration.log_path);
  state->ranking = std::move(tally->ranking);
  put_up_bulletins(screen, configuration, std::move(mono_place), std::move(ansi_place),
                   scan.since_date, state->ranking.top_60);
  // file5.dat stays: it is removed by the next run's reset.
  for (const char* name : {kDownloadsFile, kNamesFile, kCountsFile, kTopRowsFile}) {
    files.delete_file(name);
  }
}

namespace {

// The board directory as the -C arguments name it, for the failure lines:
// as typed, joined with the system's separator, escaped; empty without -C.
std::string board_directory(const std::vector<std::string>& directories) {
  std::string joined;
  for (const std::string& directory : directories) {
    if (!joined.empty()) joined += platform::path_separator();
    joined += directory;
  }
  return escaped_path(joined);
}

// A failure's one line: the program's name, the board directory where -C
// named one (a cron mail of several boards must tell which one failed),
// and the message. Every line on standard error is made here, escaped as
// a whole, so that no control byte reaches the SysOp's terminal or mail.
std::string failure_line(const std::string& board, std::string_view message) {
  std::string line = "quillory: ";
  if (!board.empty()) line += board + ": ";
  line += message;
  line = escaped_line(line);
  line += "\n";
  return line;
}

// How a step ended: as it should, with the message of a failure, or for
// want of memory.
struct Ending {
  bool out_of_memory = false;
  std::string failure;
  bool failed() const { return out_of_memory || !failure.empty(); }
};

template <class Step>
Ending ending_of(Step step) {
  Ending ending;
  try {
    ending.failure = failure_of(step);
  } catch (const std::bad_alloc&) {
    ending.out_of_memory = true;
  }
  return ending;
}

// The line of a run that ran out of memory, naming what it was doing: put
// together from fixed texts and `board` in a buffer of its own, as nothing
// can be allocated then.
void write_out_of_memory_line(const std::string& board) {
  std::array<char, 2 * kLongestShownValue> line;
  std::size_t size = 0;
  const auto add = [&](std::string_view piece) {
    piece = piece.substr(0, line.size() - size);
    piece.copy(line.data() + size, piece.size());
    size += piece.size();
  };
  add("quillory: ");
  if (!board.empty()) {
    add(board);
    add(": ");
  }
  add("out of memory");
  if (const char* doing = doing_now()) {
    add(" while ");
    add(doing);
  }
  size = std::min(size, line.size() - 1);
  line[size++] = '\n';
  (void)platform::write_all(platform::standard_error(), std::string_view(line.data(), size));
}

// The line of a step that failed. `board`: as for failure_line.
void write_failure_line(const std::string& board, const Ending& ending) {
  if (ending.out_of_memory) {
    write_out_of_memory_line(board);
  } else {
    (void)platform::write_message(platform::standard_error(), failure_line(board, ending.failure));
  }
}

// The one line of a failure to write what was asked for to standard output
// (a full disk, a closed pipe): the help, the version, the final screen, a
// check's report. `board`: as for failure_line.
int output_failure(platform::Error error, const std::string& board = {}) {
  const Failure failure("cannot write to standard output", error);
  (void)platform::write_message(platform::standard_error(), failure_line(board, failure.what()));
  return 1;
}

// The help or the version on standard output: they are all that was asked
// for, so an output that refuses them is the command's failure, as for any
// program that prints what it is asked for.
int print_answer(std::string_view text) {
  const platform::Error error = platform::write_all(platform::standard_output(), text);
  return error ? output_failure(error) : 0;
}

// --check: the report on standard output, then the failure's line if the
// check met one. `quiet`: the warnings alone; `board`: as for failure_line.
int check_main(bool quiet, const std::string& board) {
  // Out of memory, the report is lost with what the check read; the line
  // says so.
  platform::Error shown;
  std::string failure;
  const Ending ending = ending_of([&] {
    const CheckReport report = check_board();
    failure = report.failure();
    // A report for a person, in UTF-8: a Windows console is given the text.
    shown = platform::write_message(platform::standard_output(), report.text(quiet));
  });
  if (ending.failed()) {
    write_failure_line(board, ending);
  } else if (!failure.empty()) {
    write_failure_line(board, {false, failure});
  } else {
    return shown ? output_failure(shown, board) : 0;
  }
  return 1;
}

// The run, its status screen on standard output (none when `quiet`), the
// failure's line on standard error, in the directory whose lock the caller
// holds. `board`: as for failure_line.
int run_main(bool quiet, const std::string& board) {
  // Quiet: no display at all, so the run draws and prints nothing.
  const platform::Handle output = platform::standard_output();
  const platform::Handle errors = platform::standard_error();
  ScreenOutput screen_out;
  if (!quiet) screen_out = screen_output(output);
  const bool terminal = screen_out.drawn;
  // The run's files and screen outlive its sequence: what was written is
  // closed, and the screen finished, after a failure too.
  const auto files = std::make_unique<Channels>();
  const auto screen = std::make_unique<Console>();
  screen->attach(screen_out.display.get());
  // Interrupted, the run ends as the signal says; a bulletin's temporary
  // file goes (the work files stay, as after any failure), and a terminal
  // gets its colours back and the shell's prompt below the status screen.
  platform::end_on_interruption(screen_out.after_interruption);

  std::vector<std::string> warnings;
  const Ending ending = ending_of([&] { run_sequence(*files, *screen, warnings); });
  // Whatever was written stays; the screen shows what it showed.
  files->close_all();
  const platform::Error shown = screen->finish();
  // On a terminal the warnings and the failure's line go below the status
  // screen.
  if (terminal && platform::is_terminal(errors) && (ending.failed() || !warnings.empty())) {
    (void)platform::write_all(output, "\x1b[21;1H");
  }
  for (const std::string& warning : warnings) {
    (void)platform::write_message(errors, failure_line(board, warning));
  }
  if (!ending.failed()) {
    platform::restore_terminal();
    // The bulletins are in place; the final screen is what the caller
    // asked to see, so losing it is still a failure (after another
    // failure, that one's line is the one said).
    return shown ? output_failure(shown, board) : 0;
  }

  platform::restore_terminal();
  write_failure_line(board, ending);
  return 1;
}

}  // namespace

void reset_work_files(Channels& files) {
  for (const char* name : kWorkFiles) {
    // What stands at the name is dealt with as its plan says (the plan
    // --check reports): a link, FIFO or device is removed, not opened (a
    // link's target may be any file the run can write, a FIFO would hold
    // the run); a leftover is emptied in place.
    LeftoverPlan plan = WorkFileRegistry::plan_leftover(name);
    File file(name, Mode::write, WorkFileRegistry::carry_out(plan));
    write_field_record(file, today_text());
    file.close();
    files.delete_file(name);
  }
}

int real_main(int argc, const char* const* argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const platform::CommandLineRules rules = platform::command_line_rules();
  const Options options = parse_options(arguments, rules);
  switch (options.action) {
    case Options::Action::help:
      return print_answer(usage_text(rules.manual));
    case Options::Action::version:
      return print_answer(version_text());
    case Options::Action::usage_error:
      (void)platform::write_message(platform::standard_error(), failure_line({}, options.error));
      return 2;
    case Options::Action::run:
      break;
  }
  const std::string board = board_directory(options.directories);
  for (const std::string& directory : options.directories) {
    if (const platform::Error error = platform::change_directory(directory)) {
      // Nothing is on the screen yet.
      const Failure failure("cannot change to directory", directory, error);
      (void)platform::write_message(platform::standard_error(),
                                    failure_line(board, failure.what()));
      return 1;
    }
  }

  // A file-size limit must show as a failed write, not end the program; a
  // closed standard output must not either.
  platform::treat_write_limits_as_errors();
  // Before anything is shown or the terminal touched: a run or check that
  // the lock refuses writes nothing to standard output and leaves the
  // terminal's (or console's) mode and code page as they were. Held to the
  // end of the process, after the run's files are closed.
  platform::FileHandle lock;
  if (const Ending refused = ending_of([&] { lock = lock_the_directory(); }); refused.failed()) {
    write_failure_line(board, refused);
    return 1;
  }
  return options.check ? check_main(options.quiet, board) : run_main(options.quiet, board);
}

}  // namespace quillory
