// The real program against logs no board would write, end to end: binary
// garbage, NUL bytes, TABs, lone CRs and LFs, bytes 0x80 to 0xFF, escape
// sequences, a quote that never closes, lines ended by LF alone. Every case
// checks the exit status, the standard-error line, the final screen as
// printed when standard output is not a terminal, and every file of the
// board's directory byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/board.h"
#include "testing/hostile_board.h"
#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

using namespace std::string_view_literals;
using testing::Board;
using testing::bulletin_text;
using testing::cat;
using testing::complete_run_files;
using testing::download;
using testing::expect_tree;
using testing::kLogoff;
using testing::Listed;
using testing::ProgramResult;
using testing::run_program;
using testing::set_up_with_yesterdays_bulletins;
using testing::StatusScreen;
using testing::today;
using testing::Tree;
using testing::untouched_files;

// ---- Hostile logs -------------------------------------------------------------

// Bytes no board would write: a fixed pseudo-random stream of every value
// but the end-of-data mark, so that all of it is scanned.
std::string garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    const char byte = static_cast<char>(random() & 0xFF);
    if (byte != '\x1A') bytes += byte;
  }
  return bytes;
}

std::string without_line_feeds(std::string bytes) {
  std::erase(bytes, '\n');
  return bytes;
}

struct HostileLog {
  const char* name;
  std::string log;
  std::optional<std::string> since;  // since_date shown and printed; none: today
  std::string reading;               // the date after "Reading Data From:"
  int downloads;
  std::vector<Listed> listed;  // file3.dat, in its order
  // The since date as both bulletins print it, where that is not `since`.
  std::optional<std::string> printed = std::nullopt;
};

std::vector<HostileLog> hostile_logs() {
  std::vector<HostileLog> cases;
  cases.push_back({"binary garbage after the board's lines",
                   kLogoff + download("GOOD.ZIP") + garbage(256 * 1024, 1994),
                   "12-01-94",
                   "12-01-94",
                   1,
                   {{"GOOD.ZIP", 1}}});
  // A NUL inside a word and a name is dropped; a leading TAB is trimmed and a
  // trailing one kept (the name stops before it); a lone CR ends an item; LFs
  // are dropped, and a CR right after a run of them does not end the item.
  cases.push_back({"NUL bytes, TABs, lone CRs and LF runs followed by CR",
                   cat({"SYSOP logged off at 12-0\x00"
                        "1-94  22:15\r\n"sv,
                        "Down\x00loaded file: NUL\x00NAME.ZIP..............\r\n"sv,
                        "\tDownloaded file: TAB.ZIP..............\t\r\n",
                        "Downloaded file: CR.ZIP..............\rDownloaded file: CR.ZIP.........\r",
                        "Downloaded file: LF\n\n\n\r.ZIP..............\r\n",
                        "\n\n\rDownloaded file: LF.ZIP..............\n\r\n"}),
                   "12-01-94",
                   "12-01-94",
                   6,
                   {{"NULNAME.ZIP", 1}, {"TAB.ZIP", 1}, {"CR.ZIP", 2}, {"LF.ZIP", 2}}});
  cases.push_back({"bytes 0x80 to 0xFF in a date and a name",
                   cat({"\x80\xFF logged off at \xB0\xB1\xB2"
                        "01-94  22:15\r\n",
                        download("\x80\xE9\xFF.ZIP"), download("\xC9\xCD\xBB.ZIP"),
                        download("\x80\xE9\xFF.ZIP")}),
                   "\xB0\xB1\xB2"
                   "01-94",
                   "\xB0\xB1\xB2"
                   "01-94",
                   3,
                   {{"\x80\xE9\xFF.ZIP", 2}, {"\xC9\xCD\xBB.ZIP", 1}}});
  // The date is the 8 bytes that begin 15 before the end of the item.
  cases.push_back({"escape sequences and control bytes in a date and a name",
                   cat({"EVIL logged off at \x1b[2J\x07\x08\x0c\x9b  22:15\r\n",
                        download("\x1b]0;X\x07.ZIP"), download("\x1b[6n.ZIP"),
                        "LATER logged off at \x1b"
                        "c\x7f\x1b[00m  23:59\r\n"}),
                   "\x1b[2J\x07\x08\x0c\x9b",
                   "\x1b"
                   "c\x7f\x1b[00m",
                   2,
                   // Names are recorded with "?" for each control byte.
                   {{"?]0;X?.ZIP", 1}, {"?[6n.ZIP", 1}},
                   // The screen shows the date's bytes as their glyphs; the
                   // bulletins print each control byte as "?".
                   "?[2J???\x9b"});
  // A caller's upload description can be the first logoff item: its date
  // would conceal the list (ESC[8m) and make every caller's terminal answer
  // (ESC[6n). Two "@" or more make the board's display codes, in a name as
  // in the date; a single one stays. @CLS@.ZIP and ?CLS?.ZIP are one name.
  cases.push_back({"a date and names that a caller chose",
                   cat({"Uploaded file: logged off at\x1b[8m\x1b[6n  00:00, 190687 bytes, "
                        "thanked\r\n",
                        download("@CLS@.ZIP"), download("@PAUSE@.ZIP"), download("?CLS?.ZIP"),
                        download("ME@HOME.ZIP"), download("@@@.ZIP"), download("A@\"@.ZIP"),
                        download("A@\x1b.ZIP"), download("@CLS@.ZIP"),
                        "SYSOP logged off at 12-01-94  22:15\r\n"}),
                   "\x1b[8m\x1b[6n",
                   "12-01-94",
                   8,
                   {{"?CLS?.ZIP", 3},
                    {"?PAUSE?.ZIP", 1},
                    {"ME@HOME.ZIP", 1},
                    {"???.ZIP", 1},
                    {"A?'?.ZIP", 1},
                    {"A@?.ZIP", 1}},
                   "?[8m?[6n"});
  cases.push_back({"display codes in the date",
                   cat({"SYSOP logged off at @CLS@94  22:15\r\n", download("A.ZIP")}),
                   " @CLS@94",
                   " @CLS@94",
                   1,
                   {{"A.ZIP", 1}},
                   " ?CLS?94"});
  cases.push_back({"one \"@\" in the date",
                   cat({"SYSOP logged off at 12@01-94  22:15\r\n", download("A.ZIP")}),
                   "12@01-94",
                   "12@01-94",
                   1,
                   {{"A.ZIP", 1}}});
  // A quote opens an item that runs to the end of the log: the lines after
  // it are one item, which holds both markers: it gives the name of its own
  // first line, and its last 15 bytes (the line ends included) the date.
  cases.push_back({"a quoted item that never closes",
                   cat({kLogoff, download("OK.ZIP"), "\"", download("NEVER.ZIP"),
                        download("LOST.ZIP"), "JOHN logged off at 12-02-94  09:30\r\n"}),
                   "12-01-94",
                   "-02-94  ",
                   2,
                   {{"OK.ZIP", 1}, {"NEVER.ZIP", 1}}});
  return cases;
}

TEST(HostileInputTest, HostileLogsAreScannedToTheEndWithNothingLost) {
  for (const HostileLog& c : hostile_logs()) {
    SCOPED_TRACE(c.name);
    Board board;
    set_up_with_yesterdays_bulletins(board, c.log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string since = c.since.value_or(today());
    StatusScreen screen;
    screen.scan(c.since, c.reading, c.downloads).sorting().creating();
    EXPECT_EQ(result.out, screen.snapshot());
    expect_tree(board.dir.path(),
                complete_run_files(board, c.log,
                                   bulletin_text(board, c.printed.value_or(since), c.listed)));
  }
}

TEST(HostileInputTest, LogsThatEndTheRunWithoutDownloadsTouchNoBulletin) {
  struct Case {
    const char* name;
    std::string log;
    bool any_item;
  };
  const Case cases[] = {
      {"first byte 0x1A", "\x1A" + kLogoff + download("HIDDEN.ZIP"), false},
      // Without its LFs, which as many as its CRs would fail it for its line
      // ends.
      {"binary garbage only", without_line_feeds(garbage(64 * 1024, 7)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    set_up_with_yesterdays_bulletins(board, c.log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    StatusScreen screen;
    if (c.any_item) {
      screen.scan(std::nullopt, "", 0);
    } else {
      screen.analyzing();
    }
    EXPECT_EQ(result.out, screen.snapshot());
    expect_tree(board.dir.path(), untouched_files(board, c.log));
  }
}

// Lines ended by LF alone run together into one item and lose downloads,
// so a log whose LFs alone (an LF with no CR before it and more of the line
// after it) are at least as many as its CRs, or that holds LFs and no CR at
// all, fails once it has been read, downloads or none, before anything is
// counted; the line names how many line ends are LF alone, and the screen
// shows the scan. A CR LF log with a few stray LFs, LF CR or LF LF CR line
// ends, and a log of CR alone are read as always.
TEST(HostileInputTest, LogWithLineFeedEndsAloneFailsOnceScanned) {
  std::string long_lf;  // more than one buffer of the scan
  while (long_lf.size() < 200 * 1024) long_lf += "JOHN logged off at 12-02-94  09:30\n";
  const std::size_t long_lines = long_lf.size() / 35;
  auto lf_message = [](std::uint64_t alone) {
    return "quillory: \"ACTIVITY.LOG\": " + std::to_string(alone) +
           (alone == 1 ? " of its line ends is" : " of its line ends are") +
           " LF alone; the log's lines must end with CR LF\n";
  };
  // The board's first line ends CR LF, the rest LF alone.
  std::string mostly_lf = kLogoff;
  for (int i = 0; i < 40; ++i) mostly_lf += "Downloaded file: MANY.ZIP..............\n";
  mostly_lf += "JOHN logged off at 12-02-94  09:30\n";
  struct Case {
    const char* name;
    std::string log;
    std::string err;  // empty: a complete run
    std::function<void(StatusScreen&)> screen;
    std::string since;           // for a complete run: the bulletins' date
    std::vector<Listed> listed;  // and list
    std::map<std::string, std::string> work_files;
  };
  const Case cases[] = {
      // The one item ends in "LFONLY.ZIP......": its last 15 bytes begin
      // with the F, and the date is their first 8.
      {"downloads, none of them named",
       "SYSOP logged off at 12-01-94  22:15\nDownloaded file: LFONLY.ZIP......\n",
       lf_message(2),
       [](StatusScreen& s) { s.scan("FONLY.ZI", "FONLY.ZI", 1); },
       "",
       {},
       {}},
      {"a download that is named",
       "Downloaded file: FIRST.ZIP......\nSYSOP logged off at 12-01-94  22:15\n",
       lf_message(2),
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1); },
       "",
       {},
       {{"file1.dat", "\"FIRST.ZIP\"\r\n"}}},
      {"no download",
       "SYSOP logged off at 12-01-94  22:15\nJOHN logged off at 12-02-94  09:30\n",
       lf_message(2),
       [](StatusScreen& s) { s.scan("12-02-94", "12-02-94", 0); },
       "",
       {},
       {}},
      {"one line, ended by LF alone",
       "SYSOP logged off at 12-01-94  22:15\n",
       lf_message(1),
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 0); },
       "",
       {},
       {}},
      {"longer than a buffer",
       long_lf,
       lf_message(long_lines),
       [](StatusScreen& s) { s.scan("12-02-94", "12-02-94", 0); },
       "",
       {},
       {}},
      // The item reader reads the whole log after the first line as one item,
      // whose first download it records: a list of one download.
      {"the first line ends CR LF, the rest LF alone",
       mostly_lf,
       lf_message(40),
       [](StatusScreen& s) { s.scan("12-01-94", "12-02-94", 1); },
       "",
       {},
       {{"file1.dat", "\"MANY.ZIP\"\r\n"}}},
      {"as many LF alone as CRs",
       kLogoff + "a\nb\n" + download("B.ZIP"),
       lf_message(2),
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1); },
       "",
       {},
       {{"file1.dat", "\"B.ZIP\"\r\n"}}},
      {"CR LF with one stray LF",
       kLogoff + "\n" + download("GOOD.ZIP"),
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"GOOD.ZIP", 1}},
       {}},
      {"CR LF with stray LFs, one fewer than the CRs",
       kLogoff + "a\nb\nc\r\n" + download("GOOD.ZIP"),
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"GOOD.ZIP", 1}},
       {}},
      // An LF before a CR or another LF joins no lines.
      // (The item reader drops an LF and the CR after it, so the two
      // lines of the logon and the download are one item.)
      {"LF CR and LF LF CR line ends",
       kLogoff + "JOHN logged on\n\r" + download("LFCR.ZIP") + "x\n\n\ry\r\n",
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"LFCR.ZIP", 1}},
       {}},
      {"LF alone until a CR beyond the first buffer",
       long_lf + "JOHN logged off at 12-02-94  09:30\r\n" + download("LATE.ZIP"),
       lf_message(long_lines),
       [](StatusScreen& s) { s.scan("12-02-94", "12-02-94", 1); },
       "",
       {},
       {{"file1.dat", "\"LATE.ZIP\"\r\n"}}},
      // Only the data count: the LFs after a 0x1A are no line ends.
      {"LFs alone after the end-of-data mark",
       kLogoff + download("GOOD.ZIP") + "\x1A" + long_lf,
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"GOOD.ZIP", 1}},
       {}},
      {"CR alone",
       "SYSOP logged off at 12-01-94  22:15\rDownloaded file: CR.ZIP......\r",
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"CR.ZIP", 1}},
       {}},
      {"one line with no line end",
       "Downloaded file: ONE.ZIP......",
       "",
       [](StatusScreen& s) { s.scan(std::nullopt, "", 1).sorting().creating(); },
       today(),
       {{"ONE.ZIP", 1}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    set_up_with_yesterdays_bulletins(board, c.log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    StatusScreen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = c.err.empty()
                     ? complete_run_files(board, c.log, bulletin_text(board, c.since, c.listed))
                     : untouched_files(board, c.log);
    for (const auto& [name, bytes] : c.work_files) files[name] = bytes;
    expect_tree(board.dir.path(), files);
  }
}

// A failure that has nothing to do with line ends says nothing of them,
// even when the log holds an LF without a CR.
TEST(HostileInputTest, OtherFailuresCarryNoLineEndHint) {
  Board board;
  board.mono_path = "gone/B.TXT";
  const std::string log = kLogoff + "\n" + download("A.ZIP");
  set_up_with_yesterdays_bulletins(board, log);
  const ProgramResult result = run_program(board.dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quillory: cannot create \"gone/B.TXT\": " +
                            testing::reason_text(testing::Reason::no_such_directory) + "\n");
}

}  // namespace
}  // namespace quillory
