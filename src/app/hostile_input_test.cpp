// The real program against hostile logs and real faults, end to end. Every
// case checks the exit status, the standard-error line, the final screen as
// printed when standard output is not a terminal, and every file of the
// board's directory byte for byte (so that nothing is lost, the old
// bulletins survive every failure and no temporary file is ever left).
//
// The expected bulletins and screens are built here from the formats
// themselves, not taken from the program's own writers.
//
// Faults are real: a directory, a link to /dev/full or a file-size limit
// where a file is written. A work file can only be spoiled after the run's
// reset has removed it, so those cases give the program its log through a
// FIFO: opening it waits until the test opens the other end, which the test
// does only once the reset is over; it then spoils the work file and writes
// the log.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using testing::cat;
using testing::configuration_text;
using testing::download;
using testing::kLogoff;
using testing::ProgramResult;
using testing::read_file;
#ifndef _WIN32
using testing::run_on_terminal;
#endif
using testing::run_program;
#ifndef _WIN32
using testing::StartedProgram;
#endif
using testing::TempDir;
using testing::today;
using testing::write_file;

// ---- The status screen, as the snapshot prints it ---------------------------

// The code page 437 glyphs of the bytes the cases put on the screen outside
// printable ASCII, as UTF-8.
std::string glyph(unsigned char byte) {
  switch (byte) {
    case 0x00:
      return " ";
    case 0x07:
      return "\u2022";  // bullet
    case 0x08:
      return "\u25D8";  // inverse bullet
    case 0x0C:
      return "\u2640";  // female sign
    case 0x1B:
      return "\u2190";  // leftwards arrow
    case 0x7F:
      return "\u2302";  // house
    case 0x80:
      return "\u00C7";  // C cedilla
    case 0x9B:
      return "\u00A2";  // cent sign
    case 0xB0:
      return "\u2591";  // light shade
    case 0xB1:
      return "\u2592";  // medium shade
    case 0xB2:
      return "\u2593";  // dark shade
    case 0xE9:
      return "\u0398";  // capital theta
    case 0xFF:
      return "\u00A0";  // no-break space
    default:
      break;
  }
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  ADD_FAILURE() << "the test has no glyph for byte " << static_cast<int>(byte);
  return "?";
}

const std::string kTitle = testing::title_line();
const std::string kMaker = "      Top 60 download bulletins for BBS SysOps      ";
const std::string kCopyright = "Copyright (c) 2026 The Quillory Authors, MIT License";

// 25 rows of 80 cells, each the glyph a person sees; the stages write the
// catalogue's entries into it as the run would.
class Screen {
 public:
  Screen() : cells_(26, std::vector<std::string>(81, " ")) {}

  Screen& put(int row, int column, std::string_view bytes) {
    for (unsigned char byte : bytes) {
      if (column <= 80) cells_[row][column] = glyph(byte);
      ++column;
    }
    return *this;
  }

  Screen& title() { return put(1, 18, kTitle).put(3, 18, kMaker).put(5, 18, kCopyright); }
  Screen& analyzing() {
    return title().put(12, 24, " Analyzing file listing,").put(12, 50, "Please wait...");
  }
  // The scan's rows: "Log Start Date Is:" when a logoff item was seen, the
  // "Reading Data From:" date, and the downloads when there were any.
  Screen& scan(std::optional<std::string> since, std::string_view reading, int downloads) {
    analyzing();
    if (since) put(8, 31, "Log Start Date Is:").put(8, 50, *since);
    put(9, 31, "Reading Data From:  ").put(9, 50, reading);
    if (downloads > 0)
      put(14, 34, "Downloads Found = ").put(14, 51, cat({" ", std::to_string(downloads), " "}));
    return *this;
  }
  Screen& counting() {
    return put(12, 23, "Counting downloaded files,").put(12, 50, "Please wait...");
  }
  Screen& sorting() { return counting().put(12, 23, " Sorting file information"); }
  Screen& thinning() { return put(12, 23, "   Thinning files........"); }
  Screen& creating() {
    return put(18, 33, "Creating MONO Bulletin.").put(19, 33, "Creating ANSI Bulletin.");
  }

  std::string snapshot() const {
    std::string out;
    std::string blank_rows;
    for (int row = 1; row <= 25; ++row) {
      int end = 80;
      while (end > 0 && cells_[row][end] == " ") --end;
      if (end == 0) {
        blank_rows += '\n';
        continue;
      }
      out += blank_rows;
      blank_rows.clear();
      for (int column = 1; column <= end; ++column) out += cells_[row][column];
      out += '\n';
    }
    return out;
  }

 private:
  std::vector<std::vector<std::string>> cells_;
};

// ---- The bulletins, from their line tables ----------------------------------

struct Listed {
  std::string name;
  int count;
};

// A row of the top-60 table as printed: the name cut to 12 characters and
// filled to 18 with blanks, the count's text filled to 5 (5 blanks for a row
// no name reached).
struct PrintedRow {
  std::string name;
  std::string count;
};

std::string fit(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The ranking of a list of names in file3.dat order: a selection sort on the
// counts, largest first, in which an equal count never replaces the row
// picked so far; then rows 1 to 60.
std::vector<PrintedRow> top_rows(std::vector<Listed> listed) {
  for (std::size_t j = 0; j < listed.size(); ++j) {
    std::size_t best = j;
    for (std::size_t k = j + 1; k < listed.size(); ++k) {
      if (listed[k].count > listed[best].count) best = k;
    }
    std::swap(listed[j], listed[best]);
  }
  std::vector<PrintedRow> rows;
  for (std::size_t i = 0; i < 60; ++i) {
    if (i < listed.size()) {
      rows.push_back({fit(fit(listed[i].name, 12), 18), fit(std::to_string(listed[i].count), 5)});
    } else {
      rows.push_back({std::string(18, ' '), std::string(5, ' ')});
    }
  }
  return rows;
}

struct BulletinText {
  std::string bbs;
  std::string since;
  std::vector<PrintedRow> rows;  // 60
  std::string sysop;
};

const std::string kBar = "\xB3";
std::string box(char left, char divider, char right) {
  const std::string run(24, '\xC4');
  return cat({std::string(1, left), run, std::string(1, divider), run, std::string(1, divider), run,
              std::string(1, right)});
}
const std::string kBoxTop = box('\xDA', '\xC2', '\xBF');
const std::string kBoxMiddle = box('\xC3', '\xC5', '\xB4');
const std::string kBoxBottom = box('\xC0', '\xC1', '\xD9');
const std::string kHeading = "   FILENAME       # DL  ";
const std::string kPhrase = " - Top 60 Downloaded Files Since ";

std::string mono_bulletin(const BulletinText& b) {
  std::vector<std::string> lines;
  auto cell = [&](int r) { return cat({" ", b.rows[r - 1].name, b.rows[r - 1].count}); };
  auto grid = [&](int first) {
    lines.push_back(" " + kBoxTop);
    lines.push_back(cat({" ", kBar, kHeading, kBar, kHeading, kBar, kHeading, kBar}));
    lines.push_back(" " + kBoxMiddle);
    for (int k = first; k < first + 10; ++k) {
      lines.push_back(cat({" ", kBar, cell(k), kBar, cell(k + 10), kBar, cell(k + 20), kBar}));
    }
    lines.push_back(" " + kBoxBottom);
  };
  lines.push_back(cat({"  ", b.bbs, kPhrase, b.since}));
  grid(1);
  lines.push_back("");
  grid(31);
  lines.push_back(testing::product_name() + "  SysOp: " + fit(b.sysop, 35));
  lines.push_back("");
  lines.push_back("@PAUSE@");
  lines.push_back("");
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string ansi_bulletin(const BulletinText& b) {
  const std::string esc = "\x1b[";
  auto at = [&](int row) { return cat({esc, std::to_string(row), "H"}); };
  const std::string heading =
      cat({esc, "41m   ", esc, "37mFILENAME       # DL  ", esc, "34;40m", kBar});
  auto cell = [&](int r) {
    return cat({esc, "33m", b.rows[r - 1].name, esc, "37m", b.rows[r - 1].count, esc, "34m", kBar});
  };
  const std::string title =
      cat({at(2), esc, "1;37m  ", b.bbs, esc, "1;36m", kPhrase, esc, "1;33m", b.since});
  std::vector<std::string> lines;
  auto grid = [&](int first) {
    lines.push_back(title);
    lines.push_back(cat({at(3), esc, "1C", esc, "0;1;34m", kBoxTop}));
    lines.push_back(cat({at(4), " ", kBar, heading, heading, heading}));
    lines.push_back(cat({at(5), " ", kBoxMiddle}));
    for (int n = 6; n <= 15; ++n) {
      const int k = first + n - 6;
      lines.push_back(cat({at(n), " ", kBar, " ", cell(k), " ", cell(k + 10), " ", cell(k + 20)}));
    }
    lines.push_back(cat({at(16), " ", kBoxBottom}));
  };
  lines.push_back(cat({esc, "40m", esc, "2J"}));
  grid(1);
  lines.push_back(cat({at(18), esc, "0m@PAUSE@"}));
  lines.push_back(cat({at(19), esc, "0m@CLS@"}));
  grid(31);
  lines.push_back(cat({at(17), esc, "1;31m", testing::product_name(), esc, "1;33m  SysOp:", esc,
                       "1;36m ", fit(b.sysop, 35)}));
  lines.push_back(cat({at(19), esc, "0m@PAUSE@"}));
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// ---- The board's directory ---------------------------------------------------

// Every entry below `root`, by its path relative to it: a regular file's
// bytes, "<directory>", "<fifo>" or "-> target" for a link (not followed).
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // Lexically: fs::relative would follow the links.
    const std::string name = it->path().lexically_relative(root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[name] = "<directory>";
    } else if (fs::is_fifo(status)) {
      tree[name] = "<fifo>";
    } else {
      tree[name] = read_file(it->path());
    }
  }
  return tree;
}

std::string describe(const Tree& tree) {
  std::string out;
  for (const auto& [name, content] : tree) {
    out += "  " + name + ": " + ::testing::PrintToString(content.substr(0, 120)) +
           (content.size() > 120 ? "... (" + std::to_string(content.size()) + " bytes)" : "") +
           "\n";
  }
  return out;
}

void expect_tree(const fs::path& root, const Tree& expected) {
  const Tree actual = tree_of(root);
  if (actual == expected) return;
  for (const auto& [name, content] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << name << " is missing";
    } else if (found->second != content) {
      ADD_FAILURE() << name << " differs:\n  expected " << ::testing::PrintToString(content)
                    << "\n  actual   " << ::testing::PrintToString(found->second);
    }
  }
  for (const auto& [name, content] : actual) {
    if (!expected.count(name)) ADD_FAILURE() << name << " is there and should not be";
  }
  ADD_FAILURE() << "the directory holds:\n" << describe(actual);
}

const std::string kOldAnsi = "\x1b[2Jyesterday's ANSI bulletin\r\n";
const std::string kOldMono = "yesterday's monochrome bulletin\r\n";

// A board in a scratch directory: its configuration, log and yesterday's
// bulletins.
class Board {
 public:
  std::string bbs = "Hostile Test BBS";
  std::string sysop = "Sam SysOp";
  std::string log_path = "ACTIVITY.LOG";
  std::string ansi_path = "BULLETIN.ANS";
  std::string mono_path = "BULLETIN.TXT";

  void set_up(std::string_view log) {
    write_file(dir / "quillory.cfg",
               configuration_text(bbs, sysop, log_path, ansi_path, mono_path));
    write_file(dir / log_path, log);
    write_file(dir / "BULLETIN.ANS", kOldAnsi);
    write_file(dir / "BULLETIN.TXT", kOldMono);
  }

  // The files a run leaves when it never gets to the bulletins.
  Tree untouched(std::string_view log) const {
    return {{"quillory.cfg", configuration_text(bbs, sysop, log_path, ansi_path, mono_path)},
            {log_path, std::string(log)},
            {"BULLETIN.ANS", kOldAnsi},
            {"BULLETIN.TXT", kOldMono}};
  }

  BulletinText bulletin(std::string since, const std::vector<Listed>& listed) const {
    return {bbs, std::move(since), top_rows(listed), sysop};
  }

  // The files after a complete run.
  Tree complete(std::string_view log, const BulletinText& b) const {
    Tree files = untouched(log);
    files["BULLETIN.ANS"] = ansi_bulletin(b);
    files["BULLETIN.TXT"] = mono_bulletin(b);
    return files;
  }

  TempDir dir;
};

// The records of a work file: one text item per name, or the name and its
// count. (Only the POSIX cases look at work files left after a failure.)
#ifndef _WIN32
std::string name_records(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += cat({"\"", name, "\"\r\n"});
  return out;
}
std::string count_records(const std::vector<Listed>& listed) {
  std::string out;
  for (const Listed& l : listed) out += cat({"\"", l.name, "\",", std::to_string(l.count), "\r\n"});
  return out;
}
std::string top_records(const std::vector<Listed>& ranked) {
  std::string out;
  for (std::size_t i = 0; i < 60; ++i) {
    if (i < ranked.size()) {
      out += cat({"\"", fit(ranked[i].name, 12), "\",", std::to_string(ranked[i].count), "\r\n"});
    } else {
      out += cat({"\"", std::string(12, '\0'), "\",0\r\n"});
    }
  }
  return out;
}
#endif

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

struct HostileLog {
  const char* name;
  std::string log;
  std::optional<std::string> since;  // since_date shown and printed; none: today
  std::string reading;               // the date after "Reading Data From:"
  int downloads;
  std::vector<Listed> listed;  // file3.dat, in its order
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
                   {{"\x1b]0;X\x07.ZIP", 1}, {"\x1b[6n.ZIP", 1}}});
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
    board.set_up(c.log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string since = c.since.value_or(today());
    Screen screen;
    screen.scan(c.since, c.reading, c.downloads).sorting().creating();
    EXPECT_EQ(result.out, screen.snapshot());
    expect_tree(board.dir.path(), board.complete(c.log, board.bulletin(since, c.listed)));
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
      {"binary garbage only", garbage(64 * 1024, 7), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.set_up(c.log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    Screen screen;
    if (c.any_item) {
      screen.scan(std::nullopt, "", 0);
    } else {
      screen.analyzing();
    }
    EXPECT_EQ(result.out, screen.snapshot());
    expect_tree(board.dir.path(), board.untouched(c.log));
  }
}

// Lines ended by LF alone run together into one item and lose downloads,
// so such a log (an LF and no CR in its data) fails once it has been read,
// downloads or none, before anything is counted; the screen shows the scan.
// A CR LF log with a stray LF, and a log of CR alone, are read as always.
TEST(HostileInputTest, LogWithLineFeedEndsAloneFailsOnceScanned) {
  std::string long_lf;  // more than one buffer of the scan
  while (long_lf.size() < 200 * 1024) long_lf += "JOHN logged off at 12-02-94  09:30\n";
  const std::string lf_message =
      "quillory: \"ACTIVITY.LOG\": its lines end with LF alone; the log's lines must end with "
      "CR LF\n";
  struct Case {
    const char* name;
    std::string log;
    std::string err;  // empty: a complete run
    std::function<void(Screen&)> screen;
    std::string since;           // for a complete run: the bulletins' date
    std::vector<Listed> listed;  // and list
    std::map<std::string, std::string> work_files;
  };
  const Case cases[] = {
      // The one item ends in "LFONLY.ZIP......": its last 15 bytes begin
      // with the F, and the date is their first 8.
      {"downloads, none of them named",
       "SYSOP logged off at 12-01-94  22:15\nDownloaded file: LFONLY.ZIP......\n",
       lf_message,
       [](Screen& s) { s.scan("FONLY.ZI", "FONLY.ZI", 1); },
       "",
       {},
       {}},
      {"a download that is named",
       "Downloaded file: FIRST.ZIP......\nSYSOP logged off at 12-01-94  22:15\n",
       lf_message,
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 1); },
       "",
       {},
       {{"file1.dat", "\"FIRST.ZIP\"\r\n"}}},
      {"no download",
       "SYSOP logged off at 12-01-94  22:15\nJOHN logged off at 12-02-94  09:30\n",
       lf_message,
       [](Screen& s) { s.scan("12-02-94", "12-02-94", 0); },
       "",
       {},
       {}},
      {"longer than a buffer",
       long_lf,
       lf_message,
       [](Screen& s) { s.scan("12-02-94", "12-02-94", 0); },
       "",
       {},
       {}},
      {"CR LF with one stray LF",
       kLogoff + "\n" + download("GOOD.ZIP"),
       "",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"GOOD.ZIP", 1}},
       {}},
      {"LF alone until a CR beyond the first buffer",
       long_lf + "JOHN logged off at 12-02-94  09:30\r\n" + download("LATE.ZIP"),
       "",
       [](Screen& s) { s.scan("12-02-94", "12-02-94", 1).sorting().creating(); },
       "12-02-94",
       {{"LATE.ZIP", 1}},
       {}},
      {"CR alone",
       "SYSOP logged off at 12-01-94  22:15\rDownloaded file: CR.ZIP......\r",
       "",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 1).sorting().creating(); },
       "12-01-94",
       {{"CR.ZIP", 1}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.set_up(c.log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    Screen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = c.err.empty() ? board.complete(c.log, board.bulletin(c.since, c.listed))
                               : board.untouched(c.log);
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
  board.set_up(log);
  const ProgramResult result = run_program(board.dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quillory: cannot create \"gone/B.TXT\": " +
                            testing::reason_text(testing::Reason::no_such_directory) + "\n");
}

#ifndef _WIN32
// ---- The log as a FIFO, and faults in the middle of a run ----------------------

// Runs the program on a board whose log is a FIFO. Once the program has
// opened it (its reset is over then), `meanwhile` runs in the test, and
// then `log` is written to the FIFO and closed. The test feeds the FIFO from
// its one thread, after the program has started (see StartedProgram).
ProgramResult run_with_fifo_log(Board& board, std::string_view log,
                                const std::function<void()>& meanwhile = {},
                                const std::function<void()>& in_child = {}) {
  write_file(board.dir / "quillory.cfg", configuration_text(board.bbs, board.sysop, board.log_path,
                                                            board.ansi_path, board.mono_path));
  write_file(board.dir / "BULLETIN.ANS", kOldAnsi);
  write_file(board.dir / "BULLETIN.TXT", kOldMono);
  const std::string fifo = (board.dir / board.log_path).string();
  if (::mkfifo(fifo.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
  StartedProgram program(board.dir.path(), {}, in_child);
  // Without a reader, opening for writing without waiting fails (ENXIO):
  // try until the program has opened the log, or has ended without it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int fd = -1;
  while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && !program.ended() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (fd < 0) {
    ADD_FAILURE() << "the program never opened its log";
    return program.wait();
  }
  ::fcntl(fd, F_SETFL, 0);  // blocking writes from here
  if (meanwhile) meanwhile();
  // A program that stops reading ends the writes (EPIPE), not the test.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  std::string_view rest = log;
  while (!rest.empty()) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(fd);
  ::signal(SIGPIPE, previous);
  return program.wait();
}

TEST(HostileInputTest, LogThatIsAFifoIsReadToItsEnd) {
  Board board;
  const std::string log = kLogoff + download("PIPE.ZIP") + download("PIPE.ZIP");
  const ProgramResult result = run_with_fifo_log(board, log);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  Screen screen;
  screen.scan("12-01-94", "12-01-94", 2).sorting().creating();
  EXPECT_EQ(result.out, screen.snapshot());
  Tree files = board.complete("", board.bulletin("12-01-94", {{"PIPE.ZIP", 2}}));
  files["ACTIVITY.LOG"] = "<fifo>";
  expect_tree(board.dir.path(), files);
}

// A run started while another is in the middle of its scan (held there by
// its FIFO log) is refused at once: it shows nothing and changes no file, and
// the first run then completes with the right bulletins. No lock file stays.
TEST(HostileInputTest, SecondRunWhileOneIsUnderWayIsRefusedAtOnce) {
  Board board;
  const std::string log = kLogoff + download("PIPE.ZIP") + download("PIPE.ZIP");
  ProgramResult second;
  Tree before, after;
  std::chrono::steady_clock::duration took{};
  const ProgramResult first = run_with_fifo_log(board, log, [&] {
    before = tree_of(board.dir.path());
    const auto start = std::chrono::steady_clock::now();
    // A second run that went ahead would wait for the log too: the alarm
    // ends it, and the test fails instead of hanging.
    second = run_program(board.dir.path(), [] { ::alarm(10); });
    took = std::chrono::steady_clock::now() - start;
    after = tree_of(board.dir.path());
  });
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "quillory: another quillory run is using this directory\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(after, before);
  // At once: it did not wait for the first run, which waits for its log.
  EXPECT_LT(took, std::chrono::seconds(5));

  EXPECT_EQ(first.status, 0) << first.err;
  Screen screen;
  screen.scan("12-01-94", "12-01-94", 2).sorting().creating();
  EXPECT_EQ(first.out, screen.snapshot());
  Tree files = board.complete("", board.bulletin("12-01-94", {{"PIPE.ZIP", 2}}));
  files["ACTIVITY.LOG"] = "<fifo>";
  expect_tree(board.dir.path(), files);
}

// 201 names downloaded once each and one downloaded twice: one thinning
// pass (threshold 2) keeps only that one.
std::string thinning_log() {
  std::string log = kLogoff;
  for (int i = 1; i <= 201; ++i) log += download("N" + std::to_string(i) + ".ZIP");
  log += download("N7.ZIP");
  return log;
}
std::vector<std::string> thinning_names() {
  std::vector<std::string> names;
  for (int i = 1; i <= 201; ++i) names.push_back("N" + std::to_string(i) + ".ZIP");
  names.push_back("N7.ZIP");
  return names;
}
std::vector<Listed> thinning_counts() {
  std::vector<Listed> listed;
  for (int i = 1; i <= 201; ++i)
    listed.push_back({"N" + std::to_string(i) + ".ZIP", i == 7 ? 2 : 1});
  return listed;
}

// Where a work file is spoiled once the reset is over, and what the run
// shows and leaves then.
struct SpoiledStage {
  const char* work_file;
  std::string log;
  std::string mode;  // the work file is opened "for appending", ...
  std::function<void(Screen&)> screen;
  std::function<void(Tree&)> files;  // besides the board's own and the spoiled file
};

std::vector<SpoiledStage> spoiled_stages() {
  const std::string two = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "A.ZIP"};
  const std::vector<Listed> counts = {{"A.ZIP", 2}, {"B.ZIP", 1}};
  return {
      {"file1.dat", two, "appending", [](Screen& s) { s.scan("12-01-94", "12-01-94", 1); },
       [](Tree&) {}},
      {"file2.dat", two, "writing", [](Screen& s) { s.scan("12-01-94", "12-01-94", 3).counting(); },
       [=](Tree& t) { t["file1.dat"] = name_records(names); }},
      {"file3.dat", two, "appending",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 3).sorting(); },
       [=](Tree& t) {
         t["file1.dat"] = name_records(names);
         t["file2.dat"] = name_records({"A.ZIP", "B.ZIP"});
       }},
      {"file4.dat", two, "writing", [](Screen& s) { s.scan("12-01-94", "12-01-94", 3).sorting(); },
       [=](Tree& t) {
         t["file1.dat"] = name_records(names);
         t["file2.dat"] = name_records({"A.ZIP", "B.ZIP"});
         t["file3.dat"] = count_records(counts);
       }},
      {"file5.dat", thinning_log(), "writing",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 202).sorting().thinning(); },
       [](Tree& t) {
         t["file1.dat"] = name_records(thinning_names());
         std::vector<std::string> distinct = thinning_names();
         distinct.pop_back();
         t["file2.dat"] = name_records(distinct);
         t["file3.dat"] = count_records(thinning_counts());
       }},
  };
}

// Runs each spoiled stage with its work file spoiled by `spoil` once the
// earlier stages are done, and checks the failure line `error`, the screen
// and every file, the spoiled one shown as `shown`.
void expect_each_stage_fails(const std::function<void(const fs::path&)>& spoil,
                             const std::function<std::string(const SpoiledStage&)>& error,
                             const std::string& shown) {
  for (const SpoiledStage& c : spoiled_stages()) {
    SCOPED_TRACE(c.work_file);
    Board board;
    const ProgramResult result =
        run_with_fifo_log(board, c.log, [&] { spoil(board.dir / c.work_file); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error(c));
    Screen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = board.untouched("");
    files["ACTIVITY.LOG"] = "<fifo>";
    files[c.work_file] = shown;
    c.files(files);
    expect_tree(board.dir.path(), files);
  }
}

TEST(HostileInputTest, WorkFileThatIsADirectoryFailsTheStageThatOpensIt) {
  expect_each_stage_fails([](const fs::path& file) { fs::create_directory(file); },
                          [](const SpoiledStage& c) {
                            return cat({"quillory: cannot open \"", c.work_file, "\" for ", c.mode,
                                        ": Is a directory\n"});
                          },
                          "<directory>");
}

#else
POSIX_ONLY_TEST(HostileInputTest, LogThatIsAFifoIsReadToItsEnd, "FIFOs")
POSIX_ONLY_TEST(HostileInputTest, SecondRunWhileOneIsUnderWayIsRefusedAtOnce,
                "a FIFO as the log, to hold the first run; the Windows case is WindowsRun's")
POSIX_ONLY_TEST(HostileInputTest, WorkFileThatIsADirectoryFailsTheStageThatOpensIt,
                "a FIFO as the log, to act between the stages")
#endif

TEST(HostileInputTest, WorkFileThatIsADirectoryAtTheResetStopsIt) {
  for (int k = 1; k <= 5; ++k) {
    const std::string name = "file" + std::to_string(k) + ".dat";
    SCOPED_TRACE(name);
    Board board;
    const std::string log = kLogoff + download("A.ZIP");
    board.set_up(log);
    // Leftovers of an earlier run in every other place.
    for (int j = 1; j <= 5; ++j) {
      if (j != k)
        write_file(board.dir / ("file" + std::to_string(j) + ".dat"), "\"OLD.ZIP\",9\r\n");
    }
    fs::create_directory(board.dir / name);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot open \"" + name + "\" for writing: " +
                              testing::reason_text(testing::Reason::is_a_directory) + "\n");
    EXPECT_EQ(result.out, Screen().title().snapshot());
    // The reset took the files before the directory and never reached the
    // ones after it.
    Tree files = board.untouched(log);
    files[name] = "<directory>";
    for (int j = k + 1; j <= 5; ++j)
      files["file" + std::to_string(j) + ".dat"] = "\"OLD.ZIP\",9\r\n";
    expect_tree(board.dir.path(), files);
  }
}

#ifndef _WIN32

// A symbolic link in a work file's place could lead the run's writes into
// any file it may write. The reset removes such a link and leaves its target
// as it was; a link that appears after the reset fails the stage that opens
// the work file.
TEST(HostileInputTest, LinkInAWorkFilesPlaceIsNeverWrittenThrough) {
  TempDir elsewhere;
  const fs::path victim = elsewhere / "victim.txt";
  const std::string victim_bytes = "the SysOp's own data\r\n";
  for (int k = 1; k <= 5; ++k) {
    for (const bool target_exists : {true, false}) {
      const std::string name = "file" + std::to_string(k) + ".dat";
      SCOPED_TRACE(name + (target_exists ? ", to a file" : ", to a missing file"));
      if (target_exists) {
        write_file(victim, victim_bytes);
      } else {
        fs::remove(victim);
      }
      Board board;
      const std::string log = kLogoff + download("A.ZIP");
      board.set_up(log);
      fs::create_symlink(victim, board.dir / name);
      const ProgramResult result = run_program(board.dir.path());
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      expect_tree(board.dir.path(),
                  board.complete(log, board.bulletin("12-01-94", {{"A.ZIP", 1}})));
      if (target_exists) {
        EXPECT_EQ(read_file(victim), victim_bytes);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
      }
    }
  }
  write_file(victim, victim_bytes);
  expect_each_stage_fails(
      [&](const fs::path& file) { fs::create_symlink(victim, file); },
      [](const SpoiledStage& c) {
        return cat({"quillory: cannot open \"", c.work_file, "\" for ", c.mode,
                    ": it is a symbolic link, and work files are never used through one\n"});
      },
      "-> " + victim.string());
  EXPECT_EQ(read_file(victim), victim_bytes);
}

// A file-size limit (the program ignores SIGXFSZ, so a write past it fails
// with EFBIG): the limit is chosen so that the first file to pass it is the
// one named.
TEST(HostileInputTest, FileSizeLimitAtEachKindOfWriteFailsTheRunKeepingWhatWasWritten) {
  // 300 downloads of one name: 14 bytes a record, so a limit of 2000 bytes
  // cuts the 143rd record after 12 of its bytes; the screen shows the scan
  // as it stood at that record.
  std::string many = kLogoff;
  for (int i = 0; i < 300; ++i) many += download("FOOBAR.ZIP");
  // The same with a logoff every 50 downloads: the screen shows the date of
  // the logoff before the 143rd record, not of a later one.
  std::string dated;
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 0)
      dated += "JOHN logged off at 12-0" + std::to_string(i / 50 + 1) + "-94  09:30\r\n";
    dated += download("FOOBAR.ZIP");
  }
  // 100 distinct names: file1.dat and file2.dat take 12 bytes a record,
  // file3.dat 14, so a limit of 1300 cuts file3.dat.
  std::string distinct = kLogoff;
  std::vector<std::string> distinct_names;
  std::vector<Listed> distinct_counts;
  for (int i = 100; i < 200; ++i) {
    distinct_names.push_back("D" + std::to_string(i) + ".ZIP");
    distinct_counts.push_back({distinct_names.back(), 1});
    distinct += download(distinct_names.back());
  }
  const std::string few = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<Listed> few_counts = {{"A.ZIP", 2}, {"B.ZIP", 1}};
  const std::vector<std::string> few_names = {"A.ZIP", "B.ZIP", "A.ZIP"};
  const std::vector<std::string> few_distinct = {"A.ZIP", "B.ZIP"};

  struct Case {
    const char* name;
    std::string log;
    rlim_t limit;
    std::string failed_file;
    std::function<void(Screen&)> screen;
    std::function<void(Tree&)> files;
  };
  const Case cases[] = {
      {"file1.dat in the scan", many, 2000, "file1.dat",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 143); },
       [&](Tree& t) {
         t["file1.dat"] =
             name_records(std::vector<std::string>(142, "FOOBAR.ZIP")) + "\"FOOBAR.ZIP\"";
       }},
      {"file1.dat in the scan, after several logoffs", dated, 2000, "file1.dat",
       [](Screen& s) { s.scan("12-01-94", "12-03-94", 143); },
       [&](Tree& t) {
         t["file1.dat"] =
             name_records(std::vector<std::string>(142, "FOOBAR.ZIP")) + "\"FOOBAR.ZIP\"";
       }},
      {"file3.dat in the counting", distinct, 1300, "file3.dat",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 100).sorting(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(distinct_names);
         t["file2.dat"] = name_records(distinct_names);
         t["file3.dat"] = count_records(distinct_counts).substr(0, 1300);
       }},
      {"file4.dat in the ranking", few, 1000, "file4.dat",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 3).sorting(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(few_names);
         t["file2.dat"] = name_records(few_distinct);
         t["file3.dat"] = count_records(few_counts);
         t["file4.dat"] = top_records(few_counts).substr(0, 1000);
       }},
      {"the monochrome bulletin", few, 2000, "BULLETIN.TXT",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 3).sorting().creating(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(few_names);
         t["file2.dat"] = name_records(few_distinct);
         t["file3.dat"] = count_records(few_counts);
         t["file4.dat"] = top_records(few_counts);
       }},
      {"the ANSI bulletin", few, 3000, "BULLETIN.ANS",
       [](Screen& s) { s.scan("12-01-94", "12-01-94", 3).sorting().creating(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(few_names);
         t["file2.dat"] = name_records(few_distinct);
         t["file3.dat"] = count_records(few_counts);
         t["file4.dat"] = top_records(few_counts);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.set_up(c.log);
    const rlim_t limit = c.limit;
    const ProgramResult result = run_program(board.dir.path(), [limit] {
      const rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot write \"" + c.failed_file + "\": File too large\n");
    Screen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = board.untouched(c.log);
    c.files(files);
    // The monochrome bulletin was ready, but waits for the ANSI one.
    expect_tree(board.dir.path(), files);
  }
}

// ---- Bulletin paths ---------------------------------------------------------------

TEST(HostileInputTest, BulletinPathsThatAreLinksDevicesOrMissingDirectories) {
  const std::string log = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<Listed> counts = {{"A.ZIP", 2}, {"B.ZIP", 1}};
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "A.ZIP"};
  auto work_files = [&](Tree& t) {
    t["file1.dat"] = name_records(names);
    t["file2.dat"] = name_records({"A.ZIP", "B.ZIP"});
    t["file3.dat"] = count_records(counts);
    t["file4.dat"] = top_records(counts);
  };
  struct Case {
    const char* name;
    std::string ansi_path;
    std::string mono_path;
    std::function<void(const fs::path&)> prepare;
    std::string err;  // empty: a complete run
    // From the board's untouched files, given its directory and the two
    // new bulletins.
    std::function<void(Tree&, const fs::path&, const std::string& ansi, const std::string& mono)>
        files;
  };
  const Case cases[] = {
      {"links to bulletins in another directory", "ANSI.LNK", "MONO.LNK",
       [](const fs::path& dir) {
         fs::create_directory(dir / "board");
         write_file(dir / "board" / "B.ANS", kOldAnsi);
         write_file(dir / "board" / "B.TXT", kOldMono);
         fs::create_symlink("board/B.ANS", dir / "ANSI.LNK");
         fs::create_symlink(fs::absolute(dir / "board" / "B.TXT"), dir / "MONO.LNK");
       },
       "",
       [&](Tree& t, const fs::path& dir, const std::string& ansi, const std::string& mono) {
         t["board"] = "<directory>";
         t["board/B.ANS"] = ansi;
         t["board/B.TXT"] = mono;
         t["ANSI.LNK"] = "-> board/B.ANS";
         t["MONO.LNK"] = "-> " + fs::absolute(dir / "board" / "B.TXT").string();
       }},
      {"dangling links", "ANSI.LNK", "MONO.LNK",
       [](const fs::path& dir) {
         fs::create_directory(dir / "board");
         fs::create_symlink("board/NEW.ANS", dir / "ANSI.LNK");
         fs::create_symlink("NEW.TXT", dir / "MONO.LNK");
       },
       "",
       [&](Tree& t, const fs::path&, const std::string& ansi, const std::string& mono) {
         t["board"] = "<directory>";
         t["board/NEW.ANS"] = ansi;
         t["NEW.TXT"] = mono;
         t["ANSI.LNK"] = "-> board/NEW.ANS";
         t["MONO.LNK"] = "-> NEW.TXT";
       }},
      {"ANSI bulletin in a missing directory",
       "gone/B.ANS",
       "BULLETIN.TXT",
       {},
       "quillory: cannot create \"gone/B.ANS\": No such file or directory\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         // Both or neither: the monochrome bulletin waited for this one.
       }},
      {"monochrome bulletin in a missing directory",
       "BULLETIN.ANS",
       "gone/B.TXT",
       {},
       "quillory: cannot create \"gone/B.TXT\": No such file or directory\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) { work_files(t); }},
      {"monochrome bulletin on a full disk",
       "BULLETIN.ANS",
       "/dev/full",
       {},
       "quillory: cannot write \"/dev/full\": No space left on device\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) { work_files(t); }},
      {"ANSI bulletin on a full disk",
       "/dev/full",
       "BULLETIN.TXT",
       {},
       "quillory: cannot write \"/dev/full\": No space left on device\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         // Both or neither: the monochrome bulletin waited for this one.
       }},
      {"ANSI bulletin path naming a directory", "board", "BULLETIN.TXT",
       [](const fs::path& dir) { fs::create_directory(dir / "board"); },
       "quillory: cannot open \"board\" for writing: Is a directory\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         t["board"] = "<directory>";
         // Both or neither: the monochrome bulletin waited for this one.
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.ansi_path = c.ansi_path;
    board.mono_path = c.mono_path;
    board.set_up(log);
    if (c.prepare) c.prepare(board.dir.path());
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    Screen screen;
    screen.scan("12-01-94", "12-01-94", 3).sorting().creating();
    EXPECT_EQ(result.out, screen.snapshot());
    const BulletinText b = board.bulletin("12-01-94", counts);
    Tree files = board.untouched(log);
    c.files(files, board.dir.path(), ansi_bulletin(b), mono_bulletin(b));
    expect_tree(board.dir.path(), files);
  }
}

// ---- No surprises ---------------------------------------------------------------

// The example board, run in a directory among others: afterwards only its
// two bulletins are new; the configuration and the log are as they were
// (not even rewritten), the directory around it is untouched, and what
// waits on standard input is still there.
TEST(HostileInputTest, RunTouchesOnlyItsBulletinsAndNeverReadsStandardInput) {
  TempDir root;
  const fs::path board = root / "board";
  fs::create_directory(board);
  testing::copy_example_board(board);
  write_file(root / "neighbour.txt", "next door\r\n");
  fs::create_directory(root / "other");
  write_file(root / "other" / "file1.dat", "\"NOT.OURS\"\r\n");
  const Tree before = tree_of(root.path());
  const auto stamp = [&](const char* name) { return fs::last_write_time(board / name); };
  const auto cfg_time = stamp("quillory.cfg");
  const auto log_time = stamp("ACTIVITY.LOG");

  int waiting[2];
  ASSERT_EQ(::pipe(waiting), 0);
  ASSERT_EQ(::write(waiting[1], "typed ahead\n", 12), 12);
  const ProgramResult result = run_program(board, [&] { ::dup2(waiting[0], 0); });
  ::close(waiting[1]);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  Tree after = tree_of(root.path());
  for (const char* bulletin : {"board/BULLETIN.ANS", "board/BULLETIN.TXT"}) {
    ASSERT_EQ(after.count(bulletin), 1u) << bulletin;
    EXPECT_FALSE(after[bulletin].empty());
    after.erase(bulletin);
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(stamp("quillory.cfg"), cfg_time);
  EXPECT_EQ(stamp("ACTIVITY.LOG"), log_time);

  char unread[32];
  ::fcntl(waiting[0], F_SETFL, O_NONBLOCK);
  const ssize_t got = ::read(waiting[0], unread, sizeof unread);
  ::close(waiting[0]);
  EXPECT_EQ(std::string(unread, got > 0 ? static_cast<std::size_t>(got) : 0), "typed ahead\n");
}

// ---- On a terminal -------------------------------------------------------------------

// Decodes UTF-8, failing on anything malformed; gives the code points.
std::vector<char32_t> decode_utf8(std::string_view bytes) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int length = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    if (length == 0 || i + length > bytes.size()) {
      ADD_FAILURE() << "not UTF-8 at byte " << i;
      return points;
    }
    char32_t point = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        ADD_FAILURE() << "not UTF-8 at byte " << i + k;
        return points;
      }
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += static_cast<std::size_t>(length);
  }
  return points;
}

// What the log of a caller with bad intent puts in its logoff dates: a
// sequence that sets the window title, one that asks the terminal to answer
// on its input, a full reset, and the 8-bit CSI.
TEST(HostileInputTest, EscapeSequencesFromTheLogNeverReachTheTerminalRaw) {
  Board board;
  const std::string log =
      cat({"EVIL logged off at \x1b]0;PWN\x07  22:15\r\n", download("\x1b[6n.ZIP"),
           "EVIL logged off at \x9b"
           "6n\x1b"
           "c\x1b[J  23:59\r\n"});
  board.set_up(log);
  const auto [status, bytes] = run_on_terminal(board.dir.path());
  EXPECT_EQ(status, 0);

  // Every escape the terminal receives is one of the program's own: a CSI
  // with numeric parameters that places the cursor, clears the screen or
  // sets colours.
  for (std::size_t at = bytes.find('\x1b'); at != std::string::npos;
       at = bytes.find('\x1b', at + 1)) {
    std::size_t end = at + 1;
    ASSERT_LT(end, bytes.size());
    ASSERT_EQ(bytes[end], '[') << "an escape that is no CSI at byte " << at;
    ++end;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
      ++end;
    ASSERT_LT(end, bytes.size());
    EXPECT_TRUE(bytes[end] == 'H' || bytes[end] == 'J' || bytes[end] == 'm')
        << "a CSI ending in " << bytes[end] << " at byte " << at;
  }
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b"
                       "c"),
            std::string::npos);
  // All of it is UTF-8 and holds no C1 control (the 8-bit CSI among them)
  // and no C0 control but the escapes counted above.
  for (char32_t point : decode_utf8(bytes)) {
    EXPECT_FALSE(point >= 0x80 && point <= 0x9F) << "C1 control " << static_cast<unsigned>(point);
    EXPECT_FALSE(point < 0x20 && point != 0x1B && point != '\r' && point != '\n')
        << "C0 control " << static_cast<unsigned>(point);
  }
  // And the dates show as their glyphs: ESC as an arrow, BEL as a bullet,
  // the 8-bit CSI as a cent sign.
  EXPECT_NE(bytes.find(cat({glyph(0x1B), "]0;PWN", glyph(0x07)})), std::string::npos);
  EXPECT_NE(bytes.find(cat({glyph(0x9B), "6n", glyph(0x1B), "c", glyph(0x1B), "[J"})),
            std::string::npos);
}

// A failure on a terminal: its line comes after everything drawn, below the
// status screen, so that it covers none of it.
TEST(HostileInputTest, FailureOnATerminalPrintsItsLineBelowTheStatusScreen) {
  Board board;
  board.log_path = "MISSING.LOG";
  board.set_up("");
  fs::remove(board.dir / "MISSING.LOG");
  const auto [status, bytes] = run_on_terminal(board.dir.path());
  EXPECT_EQ(status, 1);
  // The terminal turns the line's LF into CR LF.
  const std::string line =
      "quillory: cannot open \"MISSING.LOG\" for reading: No such file or directory\r\n";
  ASSERT_TRUE(bytes.ends_with(line)) << ::testing::PrintToString(bytes.substr(bytes.size() - 120));
  const std::string drawn = bytes.substr(0, bytes.size() - line.size());
  const std::size_t last_move = drawn.rfind('H');
  const std::size_t csi = drawn.rfind("\x1b[", last_move);
  ASSERT_NE(csi, std::string::npos);
  const int row = std::stoi(drawn.substr(csi + 2));
  EXPECT_GE(row, 21) << "the last cursor move before the line is to row " << row;
  // Nothing after that move but a colour reset: the line starts there.
  EXPECT_TRUE(drawn.substr(last_move + 1).find_first_not_of("\x1b[0m") == std::string::npos)
      << ::testing::PrintToString(drawn.substr(last_move + 1));
}

#else
POSIX_ONLY_TEST(HostileInputTest, LinkInAWorkFilesPlaceIsNeverWrittenThrough,
                "symbolic links (Wine makes none) and a FIFO as the log")
POSIX_ONLY_TEST(HostileInputTest, FileSizeLimitAtEachKindOfWriteFailsTheRunKeepingWhatWasWritten,
                "file-size limits")
POSIX_ONLY_TEST(HostileInputTest, BulletinPathsThatAreLinksDevicesOrMissingDirectories,
                "symbolic links, /dev/full and FIFOs; the Windows cases are WindowsRun's")
POSIX_ONLY_TEST(HostileInputTest, RunTouchesOnlyItsBulletinsAndNeverReadsStandardInput,
                "a pipe on standard input set up in the child")
POSIX_ONLY_TEST(HostileInputTest, EscapeSequencesFromTheLogNeverReachTheTerminalRaw,
                "a pseudo-terminal")
POSIX_ONLY_TEST(HostileInputTest, FailureOnATerminalPrintsItsLineBelowTheStatusScreen,
                "a pseudo-terminal")
#endif

}  // namespace
}  // namespace quillory

namespace quillory {
namespace {

#ifndef _WIN32

// Ctrl-C ends the run as the signal says, so that the SysOp's shell or
// script sees it: in the middle of the scan, and while a bulletin is being
// written, when the monochrome one is ready in its temporary file and the
// ANSI one (a FIFO nobody reads) holds the run. Yesterday's bulletins stay,
// no temporary file is left, and the terminal gets its colours back with the
// cursor below the status screen.
TEST(HostileInputTest, InterruptOnATerminalLeavesYesterdaysBulletinsAndNoTemporaryFile) {
  const std::string log = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  for (const bool in_the_scan : {true, false}) {
    SCOPED_TRACE(in_the_scan ? "in the scan" : "while the bulletins are written");
    Board board;
    board.set_up(log);
    const fs::path fifo = board.dir / (in_the_scan ? "ACTIVITY.LOG" : "BULLETIN.ANS");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    int log_writer = -1;
    std::optional<std::chrono::steady_clock::time_point> since;
    auto ready = [&] {
      if (in_the_scan) {
        // The run opened its log: half of it goes in, the rest never.
        if (log_writer < 0) {
          log_writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (log_writer < 0) return false;
          const std::string half = kLogoff + download("A.ZIP");
          if (::write(log_writer, half.data(), half.size()) != static_cast<ssize_t>(half.size()))
            ADD_FAILURE() << "the log's first half did not go in";
        }
      } else {
        // The monochrome bulletin is ready beside yesterday's.
        bool staged = false;
        for (const auto& entry : fs::directory_iterator(board.dir.path()))
          staged = staged || entry.path().filename().string().starts_with(".BULLETIN.TXT.");
        if (!staged) return false;
      }
      // A moment for the run to get on with the scan, or into the FIFO's open.
      if (!since) since = std::chrono::steady_clock::now();
      return std::chrono::steady_clock::now() - *since > std::chrono::milliseconds(200);
    };
    const auto [status, signal, bytes] = testing::run_on_terminal(board.dir.path(), {}, ready);
    if (log_writer >= 0) ::close(log_writer);
    EXPECT_EQ(signal, SIGINT);
    EXPECT_TRUE(bytes.ends_with("\x1b[0m\x1b[21;1H"))
        << ::testing::PrintToString(bytes.substr(bytes.size() > 80 ? bytes.size() - 80 : 0));
    EXPECT_EQ(read_file(board.dir / "BULLETIN.TXT"), kOldMono);
    if (in_the_scan) {
      EXPECT_EQ(read_file(board.dir / "BULLETIN.ANS"), kOldAnsi);
    }
    for (const auto& entry : fs::directory_iterator(board.dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".")) << name << " is left";
    }
  }
}

#else
POSIX_ONLY_TEST(HostileInputTest, InterruptOnATerminalLeavesYesterdaysBulletinsAndNoTemporaryFile,
                "a pseudo-terminal and FIFOs")
#endif

}  // namespace
}  // namespace quillory
