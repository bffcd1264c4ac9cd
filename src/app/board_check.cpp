#include "app/board_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "app/configuration.h"
#include "app/distinct_files.h"
#include "app/run.h"
#include "bulletin/bulletin_file.h"
#include "bulletin/grid.h"
#include "platform/file_system.h"
#include "records/channel.h"
#include "records/failure.h"
#include "records/today.h"
#include "records/work_file_registry.h"
#include "records/work_files.h"
#include "scan/log_scanner.h"
#include "scan/recorded_name.h"
#include "screen/console.h"
#include "screen/cp437.h"
#include "tally/name_tally.h"
#include "tally/thinning.h"

namespace quillory {
namespace {

std::string count_of(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The date of a logoff line as boards write it: MM-DD-YY. The scan takes
// it by its place from the line's end, so another shape gives a garbled
// date on both bulletins.
bool looks_like_a_date(std::string_view text) {
  if (text.size() != 8) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 2 || i == 5;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// What a file is, as the report says it.
std::string what_is(const platform::FileInfo& info) {
  switch (info.kind) {
    case platform::FileKind::regular:
      return "a file of " + count_of(info.size, "byte", "bytes");
    case platform::FileKind::directory:
      return "a directory";
    case platform::FileKind::other:
      return info.fifo ? "a FIFO" : info.socket ? "a socket" : "a device";
  }
  return "?";
}

// What stands at `path`, links followed, as the report says it.
std::string what_stands_at(const std::string& path) {
  platform::FileInfo info;
  if (const platform::Error error = platform::path_info(path, info)) {
    if (error.is(platform::ErrorKind::not_found)) return "nothing there yet";
    return "cannot be examined: " + platform::error_text(error);
  }
  return what_is(info);
}

// A configured path, where it leads and what stands there.
std::string place_of(const std::string& path, const std::string& stands) {
  std::string text = quoted_path(path);
  const std::string absolute = platform::absolute_path(path);
  if (!absolute.empty() && absolute != path) text += " -> " + quoted_path(absolute);
  return text + ", " + stands;
}

// A character of a name that the bulletins cannot show, as the report
// names it: its code point, and the character itself where it stands
// alone on a terminal (not a C1 control, a combining mark, a direction,
// joining or line mark, a variation selector or a tag).
std::string character_named(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string number = "U+";
  const int digits = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) number += kHex[(c >> shift) & 0xF];
  const auto within = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  const bool alone = !(within(0x80, 0x9F) || c == 0xAD || within(0x300, 0x36F) ||
                       within(0x1AB0, 0x1AFF) || within(0x1DC0, 0x1DFF) || within(0x200B, 0x200F) ||
                       within(0x2028, 0x202E) || within(0x2060, 0x206F) || within(0x20D0, 0x20FF) ||
                       within(0xFE00, 0xFE0F) || within(0xFE20, 0xFE2F) || c == 0xFEFF ||
                       within(0xFFF9, 0xFFFB) || within(0xE0000, 0xE0FFF));
  return alone ? "\"" + utf8_of(c) + "\" (" + number + ")" : number;
}

// Warns of the characters of a name that callers see as "?".
void warn_of_replaced(std::string_view line, const std::vector<char32_t>& replaced,
                      CheckReport& report) {
  if (replaced.empty()) return;
  std::string names;
  for (const char32_t c : replaced) {
    if (!names.empty()) names += ", ";
    names += character_named(c);
  }
  report.warn(std::string(line) + " of " + quoted_path(kConfigurationFile) + " holds " +
              (replaced.size() == 1 ? "a character" : "characters") +
              " that code page 437 lacks, which the bulletins show as \"?\": " + names);
}

void report_configuration(const Configuration& c, CheckReport& report) {
  report.add("board name", cp437_to_utf8(c.bbs_name));
  std::string sysop = cp437_to_utf8(std::string_view(c.sysop_name).substr(0, grid::kSysopWidth));
  if (c.sysop_name.size() > grid::kSysopWidth) {
    sysop += " (cut to the bulletins' " + std::to_string(grid::kSysopWidth) + " characters)";
  }
  report.add("SysOp name", sysop);
  warn_of_replaced("line 1 (the board's name)", c.bbs_name_replaced, report);
  warn_of_replaced("line 2 (the SysOp's name)", c.sysop_name_replaced, report);
  report.add("log", place_of(c.log_path, what_stands_at(c.log_path)));
}

// A bulletin's path and what its place found there.
void report_bulletin(const char* label, const BulletinPlace& place, CheckReport& report) {
  report.add(label,
             place_of(place.path(), place.exists() ? what_is(place.info()) : "nothing there yet"));
}

// The paths as the run uses them, as they stand.
void warn_of_blanks(const Configuration& c, CheckReport& report) {
  // The run uses a path as it stands: "TOP60.ANS " is a new file every
  // night, while callers keep yesterday's "TOP60.ANS".
  if (!platform::names_keep_trailing_blanks()) return;
  const std::array<const Text*, 3> paths = {&c.log_path, &c.ansi_bulletin_path,
                                            &c.mono_bulletin_path};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Text& path = *paths[i];
    const bool starts = path.starts_with(' '), ends = path.ends_with(' ');
    if (!starts && !ends) continue;
    const std::size_t first = path.find_first_not_of(' ');
    const Text trimmed =
        first == Text::npos ? Text() : path.substr(first, path.find_last_not_of(' ') - first + 1);
    report.warn(
        "line " + std::to_string(i + 3) + " (" + configuration_line_role(i + 3) + ") " +
        quoted_path(path) + (starts ? " begins" : " ends") + (starts && ends ? " and ends" : "") +
        " with a blank, which the run keeps: it names another file than " + quoted_path(trimmed));
  }
}

// Whether the run's thinning leaves none of `names` (so that the bulletins
// list no file): with more than 200 names, the threshold of its last pass,
// as the run finds it from the 201st largest count, is above every count.
// That is so when more than 200 names share the highest count.
bool thinning_leaves_no_name(const NameTally& names) {
  const auto& entries = names.names();
  if (entries.size() <= static_cast<std::size_t>(kMostListed)) return false;
  std::vector<float> counts;
  counts.reserve(entries.size());
  for (const NameTally::Entry& entry : entries) counts.push_back(static_cast<float>(entry.records));
  const auto cut = counts.begin() + kMostListed;
  std::nth_element(counts.begin(), cut, counts.end(), std::greater<float>());
  // The run starts the loop at a threshold of 1.
  const LastPass last = last_thinning_pass(1, *cut);
  // A loop that cannot end fails the run, which says why.
  if (!last.ends) return false;
  const float threshold = last.threshold_before + 1;
  return std::none_of(counts.begin(), counts.end(), [&](float n) { return n >= threshold; });
}

// What the reset will do at each work file's name: its own plan, so that
// the check fails where and as the reset fails. What only the run's writes
// can tell (a full file system, an immutable file) is said once.
void report_work_file_plans(CheckReport& report) {
  report.add("work files", quoted_path(kWorkFiles[0]) + " to " +
                               quoted_path(std::end(kWorkFiles)[-1]) + " in " +
                               quoted_path(platform::absolute_path(".")));
  for (const char* name : kWorkFiles) {
    const LeftoverPlan plan = WorkFileRegistry::plan_leftover(name);
    std::string step;
    switch (plan.step) {
      case LeftoverPlan::Step::fail:
        throw *plan.failure;
      case LeftoverPlan::Step::create:
        continue;
      case LeftoverPlan::Step::remove_unopened:
        step = plan.what == "a symbolic link" ? "; the run removes the link, not its target"
                                              : "; the run removes it without opening it";
        break;
      case LeftoverPlan::Step::empty_then_remove:
        step = ", left by an earlier run; the run empties and removes it";
        break;
    }
    if (plan.removal_untried) {
      step +=
          " (its directory lets only a file's owner remove it, and it is another user's: "
          "whether it may, the run learns when it tries)";
    }
    report.add("work file", quoted_path(name) + " is " + plan.what + step);
  }
  report.add("work files' writes",
             "not tried (a full file system or an immutable file shows only when the run writes)");
}

void report_log(const std::string& log_path, const LogReading& reading, CheckReport& report) {
  report.add("log size", count_of(reading.size, "byte", "bytes"));
  std::string ends = "none (a single line)";
  if (reading.carriage_returns) {
    ends = reading.line_feeds ? "CR LF" : "CR alone";
  } else if (reading.line_feeds) {
    ends = "LF alone";
  }
  // The figures the run judges the line ends by, as its failure gives them.
  report.add("log line ends",
             ends + " (" + count_of(reading.line_ends.carriage_returns, "CR", "CRs") + ", " +
                 std::to_string(line_ends_lf_alone(reading.line_ends)) + " LF alone)");
  if (reading.ended_by_mark) {
    // A 0x1A as the very last byte is the old end-of-file mark, as editors
    // of the time wrote it; one before the end hides what follows it.
    const std::uint64_t after =
        reading.size > reading.data_bytes + 1 ? reading.size - reading.data_bytes - 1 : 0;
    if (after == 0) {
      report.add("log end", "a 0x1A byte (the old end-of-file mark) as its last byte");
    } else {
      report.warn("a 0x1A byte (the old end-of-file mark) after the first " +
                  count_of(reading.data_bytes, "byte", "bytes") + " of " + quoted_path(log_path) +
                  " ends its data: the " + count_of(after, "byte", "bytes") +
                  " after it are not read");
    }
  }
}

void report_downloads(const std::string& log_path, const LogScan& scan, const NameTally& names,
                      const LogReading& reading, CheckReport& report) {
  if (scan.logoff_seen) {
    // As both bulletins print it. A caller's upload description can be the
    // first logoff line, and so choose the date.
    const Text printed = printed_since_date(scan.since_date);
    report.add("Since date", cp437_to_utf8(printed) + " (from the first logoff line)");
    if (printed != scan.since_date) {
      report.warn("the Since date " + quoted_path(cp437_to_utf8(scan.since_date)) +
                  " of the first logoff line of " + quoted_path(log_path) +
                  " holds control bytes or the \"@\" of the board's display codes: both "
                  "bulletins print it as " +
                  quoted_path(cp437_to_utf8(printed)));
    }
    if (!looks_like_a_date(scan.since_date)) {
      report.warn("the Since date " + quoted_path(cp437_to_utf8(printed)) +
                  " is no MM-DD-YY date: the first logoff line of " + quoted_path(log_path) +
                  " must end with its date and time as in \"logged off at 12-01-94  07:27\"");
    }
  } else {
    report.add("Since date",
               cp437_to_utf8(scan.since_date) + " (today: the log holds no logoff line)");
  }
  // Counted exactly here; the status screen's count is a float.
  const std::uint64_t downloads = names.records() + reading.nameless_downloads;
  report.add("downloads", std::to_string(downloads));
  report.add("distinct names", std::to_string(names.names().size()));
  if (thinning_leaves_no_name(names)) {
    report.warn("more than " + std::to_string(kMostListed) + " of the " +
                std::to_string(names.names().size()) +
                " names share the highest count, so thinning the list to at most " +
                std::to_string(kMostListed) +
                " names leaves none: the bulletins will list no file");
  }
  if (reading.nameless_downloads > 0) {
    std::string lines;
    for (std::uint64_t line : reading.nameless_lines) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    const bool all_shown = reading.nameless_lines.size() == reading.nameless_downloads;
    report.warn(count_of(reading.nameless_downloads, "download", "downloads") + " in " +
                quoted_path(log_path) + " gave no name and " +
                (reading.nameless_downloads == 1 ? "is" : "are") + " not counted: line" +
                (reading.nameless_lines.size() == 1 ? " " : "s ") + lines +
                (all_shown ? "" : ", ..."));
  }
  if (downloads == 0) {
    report.warn("no download in " + quoted_path(log_path) +
                "; the run ends there and leaves the bulletins as they are");
  } else if (names.records() == 0) {
    throw no_download_name_failure(log_path);
  }
}

// What the bulletin's preparation will do, from the plan it carries out.
void check_bulletin(const BulletinPlace& place, const std::string& role, bool will_write,
                    CheckReport& report) {
  for (const std::string& kept : place.kept_aside()) report.warn(place.kept_aside_warning(kept));
  const BulletinPlan plan = place.plan();
  if (plan.failure) {
    // A run that finds no download stops before its bulletins.
    if (will_write) throw *plan.failure;
    report.warn(std::string(plan.failure->what()) + "; a run that finds downloads fails there");
    return;
  }
  if (plan.way == BulletinPlan::Way::in_place) {
    // Whether a FIFO has a reader is known only when the run opens it.
    report.add(role, plan.info.fifo ? "written in place if something reads it when the run "
                                      "comes (a FIFO); else the run fails there"
                                    : "written in place (a device)");
    return;
  }
  report.add(role + " directory",
             quoted_path(platform::absolute_path(plan.directory)) + ", writable: the new " + role +
                 " is made there and renamed " +
                 (plan.way == BulletinPlan::Way::replace ? "over the old one" : "to its name") +
                 (plan.sticky_directory
                      ? " (the directory is sticky: whether the rename is let through, and "
                        "whether the disk has room, the run learns when it tries)"
                      : " (whether the disk has room the run learns when it writes)"));
  for (const std::string& stale : plan.stale_files) {
    report.warn(quoted_path(stale) + " has the name of the " + role +
                "'s temporary files (a run that was killed may leave one); the run removes it");
  }
}

}  // namespace

void CheckReport::add(std::string_view label, std::string_view value) {
  lines_.push_back({false, std::string(label) + ": " + std::string(value)});
}

void CheckReport::warn(std::string_view value) {
  lines_.push_back({true, "warning: " + std::string(value)});
}

std::string CheckReport::text(bool warnings_only) const {
  std::string out;
  for (const Line& line : lines_) {
    if (warnings_only && !line.warning) continue;
    out += line.text;
    out += '\n';
  }
  return out;
}

namespace {

// The log as the scan reads it, and what it holds. A FIFO's data would be
// gone for the run, so it is not read. False when no download was found:
// a run then stops before its bulletins.
bool check_log(const std::string& log_path, Channels& files, CheckReport& report) {
  platform::FileInfo log_info;
  if (!platform::path_info(log_path, log_info) && log_info.fifo) {
    report.add("log data", "not read (a FIFO)");
    return true;
  }
  // The scan's screen, which nothing displays.
  Console screen;
  LogScan scan;
  scan.since_date = today_text();
  const auto names = std::make_unique<NameTally>();
  LogReading reading;
  try {
    read_log_through(log_path, files, screen, scan, *names, reading);
  } catch (const Failure&) {
    // A log read to its end that the run refuses (LF line ends alone):
    // what it holds is told before the failure.
    if (reading.complete) report_log(log_path, reading, report);
    throw;
  }
  report_log(log_path, reading, report);
  report_downloads(log_path, scan, *names, reading, report);
  return names->records() + reading.nameless_downloads > 0;
}

// The run's steps without their changes, as far as the first failure.
void check_steps(CheckReport& report) {
  set_doing("checking quillory.cfg");
  report.add("board directory", quoted_path(platform::absolute_path(".")));
  Channels files;
  const Configuration configuration = read_configuration(files);
  report_configuration(configuration, report);
  // The run's own places, found as the run finds them: a link of another
  // user on a bulletin's path fails the check where it fails the run.
  const BulletinPlace ansi_place("the ANSI bulletin", configuration.ansi_bulletin_path);
  const BulletinPlace mono_place("the monochrome bulletin", configuration.mono_bulletin_path);
  report_bulletin("ANSI bulletin", ansi_place, report);
  report_bulletin("monochrome bulletin", mono_place, report);
  warn_of_blanks(configuration, report);
  check_distinct_files(configuration, ansi_place, mono_place);
  set_doing("checking the work files");
  report_work_file_plans(report);
  set_doing("checking the log");
  const bool will_write = check_log(configuration.log_path, files, report);
  set_doing("checking the bulletins");
  // The run's order: the monochrome bulletin first.
  check_bulletin(mono_place, "monochrome bulletin", will_write, report);
  check_bulletin(ansi_place, "ANSI bulletin", will_write, report);
}

}  // namespace

CheckReport check_board() {
  CheckReport report;
  report.fail(failure_of([&] { check_steps(report); }));
  return report;
}

}  // namespace quillory
