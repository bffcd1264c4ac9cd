// Test support for the end-to-end cases of hostile input and real faults
// (src/app/hostile_*_test.cpp): the status screen as the snapshot prints it,
// both bulletins and the work files' records built from their formats (not
// taken from the program's own writers), the board's directory as a tree of
// its files, and the runs that hold the program between its stages through
// a FIFO log. Header-only, for the test binary.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/board.h"
#include "testing/log_text.h"
#include "testing/program_runner.h"
#include "testing/temp_dir.h"
#include "testing/version_texts.h"

namespace quillory::testing {

// ---- The status screen, as the snapshot prints it ---------------------------

// The code page 437 glyphs of the bytes the cases put on the screen outside
// printable ASCII, as UTF-8.
inline std::string glyph(unsigned char byte) {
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

inline const std::string kTitle = title_line();
inline const std::string kMaker = "      Top 60 download bulletins for BBS SysOps      ";
inline const std::string kCopyright = "Copyright (c) 2026 The Quillory Authors, MIT License";

// 25 rows of 80 cells, each the glyph a person sees; the stages write the
// catalogue's entries into it as the run would.
class StatusScreen {
 public:
  StatusScreen() : cells_(26, std::vector<std::string>(81, " ")) {}

  StatusScreen& put(int row, int column, std::string_view bytes) {
    for (unsigned char byte : bytes) {
      if (column <= 80) cells_[row][column] = glyph(byte);
      ++column;
    }
    return *this;
  }

  StatusScreen& title() { return put(1, 18, kTitle).put(3, 18, kMaker).put(5, 18, kCopyright); }
  StatusScreen& analyzing() {
    return title().put(12, 24, " Analyzing file listing,").put(12, 50, "Please wait...");
  }
  // The scan's rows: "Log Start Date Is:" when a logoff item was seen, the
  // "Reading Data From:" date, and the downloads when there were any.
  StatusScreen& scan(std::optional<std::string> since, std::string_view reading, int downloads) {
    analyzing();
    if (since) put(8, 31, "Log Start Date Is:").put(8, 50, *since);
    put(9, 31, "Reading Data From:  ").put(9, 50, reading);
    if (downloads > 0)
      put(14, 34, "Downloads Found = ").put(14, 51, cat({" ", std::to_string(downloads), " "}));
    return *this;
  }
  StatusScreen& counting() {
    return put(12, 23, "Counting downloaded files,").put(12, 50, "Please wait...");
  }
  StatusScreen& sorting() { return counting().put(12, 23, " Sorting file information"); }
  StatusScreen& thinning() { return put(12, 23, "   Thinning files........"); }
  StatusScreen& creating() {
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

inline std::string fit(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The ranking of a list of names in file3.dat order: a selection sort on the
// counts, largest first, in which an equal count never replaces the row
// picked so far; then rows 1 to 60.
inline std::vector<PrintedRow> top_rows(std::vector<Listed> listed) {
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

inline const std::string kBar = "\xB3";
inline std::string box(char left, char divider, char right) {
  const std::string run(24, '\xC4');
  return cat({std::string(1, left), run, std::string(1, divider), run, std::string(1, divider), run,
              std::string(1, right)});
}
inline const std::string kBoxTop = box('\xDA', '\xC2', '\xBF');
inline const std::string kBoxMiddle = box('\xC3', '\xC5', '\xB4');
inline const std::string kBoxBottom = box('\xC0', '\xC1', '\xD9');
inline const std::string kHeading = "   FILENAME       # DL  ";
inline const std::string kPhrase = " - Top 60 Downloaded Files Since ";

inline std::string expected_mono_bulletin(const BulletinText& b) {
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
  lines.push_back(product_name() + "  SysOp: " + fit(b.sysop, 35));
  lines.push_back("");
  lines.push_back("@PAUSE@");
  lines.push_back("");
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

inline std::string expected_ansi_bulletin(const BulletinText& b) {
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
  lines.push_back(cat({at(17), esc, "1;31m", product_name(), esc, "1;33m  SysOp:", esc, "1;36m ",
                       fit(b.sysop, 35)}));
  lines.push_back(cat({at(19), esc, "0m@PAUSE@"}));
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// ---- The board's directory ---------------------------------------------------

// Every entry below `root`, by its path relative to it: a regular file's
// bytes, "<directory>", "<fifo>" or "-> target" for a link (not followed).
using Tree = std::map<std::string, std::string>;

inline Tree tree_of(const std::filesystem::path& root) {
  Tree tree;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // Lexically: std::filesystem::relative would follow the links.
    const std::string name = it->path().lexically_relative(root).string();
    const std::filesystem::file_status status = it->symlink_status();
    if (std::filesystem::is_symlink(status)) {
      tree[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (std::filesystem::is_directory(status)) {
      tree[name] = "<directory>";
    } else if (std::filesystem::is_fifo(status)) {
      tree[name] = "<fifo>";
    } else {
      tree[name] = read_file(it->path());
    }
  }
  return tree;
}

inline std::string describe(const Tree& tree) {
  std::string out;
  for (const auto& [name, content] : tree) {
    out += "  " + name + ": " + ::testing::PrintToString(content.substr(0, 120)) +
           (content.size() > 120 ? "... (" + std::to_string(content.size()) + " bytes)" : "") +
           "\n";
  }
  return out;
}

inline void expect_tree(const std::filesystem::path& root, const Tree& expected) {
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

// ---- The board ---------------------------------------------------------------

// Yesterday's bulletins, which every hostile case expects to survive a run
// that fails before the bulletins.
inline const std::string kOldAnsi = "\x1b[2Jyesterday's ANSI bulletin\r\n";
inline const std::string kOldMono = "yesterday's monochrome bulletin\r\n";

// Yesterday's bulletins at the board's usual names, whatever its
// configuration says.
inline void write_yesterdays_bulletins(const Board& board) {
  write_file(board.dir / "BULLETIN.ANS", kOldAnsi);
  write_file(board.dir / "BULLETIN.TXT", kOldMono);
}

// The board's configuration and log, and yesterday's bulletins.
inline void set_up_with_yesterdays_bulletins(const Board& board, std::string_view log) {
  board.set_up(log);
  write_yesterdays_bulletins(board);
}

// The files a run leaves when it never gets to the bulletins.
inline Tree untouched_files(const Board& board, std::string_view log) {
  return {{"quillory.cfg", board.configuration()},
          {board.log_path, std::string(log)},
          {"BULLETIN.ANS", kOldAnsi},
          {"BULLETIN.TXT", kOldMono}};
}

inline BulletinText bulletin_text(const Board& board, std::string since,
                                  const std::vector<Listed>& listed) {
  return {board.bbs, std::move(since), top_rows(listed), board.sysop};
}

// The files after a complete run.
inline Tree complete_run_files(const Board& board, std::string_view log, const BulletinText& b) {
  Tree files = untouched_files(board, log);
  files["BULLETIN.ANS"] = expected_ansi_bulletin(b);
  files["BULLETIN.TXT"] = expected_mono_bulletin(b);
  return files;
}

// The records of a work file: one text item per name, or the name and its
// count. (Only the POSIX cases look at work files left after a failure.)
#ifndef _WIN32
inline std::string name_records(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += cat({"\"", name, "\"\r\n"});
  return out;
}
inline std::string count_records(const std::vector<Listed>& listed) {
  std::string out;
  for (const Listed& l : listed) out += cat({"\"", l.name, "\",", std::to_string(l.count), "\r\n"});
  return out;
}
inline std::string top_records(const std::vector<Listed>& ranked) {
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

// ---- The log as a FIFO, and faults in the middle of a run ----------------------

// Runs the program on a board whose log is a FIFO. Once the program has
// opened it (its reset is over then), `meanwhile` runs in the test, and
// then `log` is written to the FIFO and closed. The test feeds the FIFO from
// its one thread, after the program has started (see StartedProgram).
inline ProgramResult run_with_fifo_log(Board& board, std::string_view log,
                                       const std::function<void()>& meanwhile = {},
                                       const std::function<void()>& in_child = {}) {
  write_file(board.dir / "quillory.cfg", board.configuration());
  write_yesterdays_bulletins(board);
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

// 201 names downloaded once each and one downloaded twice: one thinning
// pass (threshold 2) keeps only that one.
inline std::string thinning_log() {
  std::string log = kLogoff;
  for (int i = 1; i <= 201; ++i) log += download("N" + std::to_string(i) + ".ZIP");
  log += download("N7.ZIP");
  return log;
}
inline std::vector<std::string> thinning_names() {
  std::vector<std::string> names;
  for (int i = 1; i <= 201; ++i) names.push_back("N" + std::to_string(i) + ".ZIP");
  names.push_back("N7.ZIP");
  return names;
}
inline std::vector<Listed> thinning_counts() {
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
  std::function<void(StatusScreen&)> screen;
  std::function<void(Tree&)> files;  // besides the board's own and the spoiled file
};

inline std::vector<SpoiledStage> spoiled_stages() {
  const std::string two = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "A.ZIP"};
  const std::vector<Listed> counts = {{"A.ZIP", 2}, {"B.ZIP", 1}};
  return {
      {"file1.dat", two, "appending", [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 1); },
       [](Tree&) {}},
      {"file2.dat", two, "writing",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3).counting(); },
       [=](Tree& t) { t["file1.dat"] = name_records(names); }},
      {"file3.dat", two, "appending",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3).sorting(); },
       [=](Tree& t) {
         t["file1.dat"] = name_records(names);
         t["file2.dat"] = name_records({"A.ZIP", "B.ZIP"});
       }},
      {"file4.dat", two, "writing",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3).sorting(); },
       [=](Tree& t) {
         t["file1.dat"] = name_records(names);
         t["file2.dat"] = name_records({"A.ZIP", "B.ZIP"});
         t["file3.dat"] = count_records(counts);
       }},
      {"file5.dat", thinning_log(), "writing",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 202).sorting().thinning(); },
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
inline void expect_each_stage_fails(const std::function<void(const std::filesystem::path&)>& spoil,
                                    const std::function<std::string(const SpoiledStage&)>& error,
                                    const std::string& shown) {
  for (const SpoiledStage& c : spoiled_stages()) {
    SCOPED_TRACE(c.work_file);
    Board board;
    const ProgramResult result =
        run_with_fifo_log(board, c.log, [&] { spoil(board.dir / c.work_file); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error(c));
    StatusScreen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = untouched_files(board, "");
    files["ACTIVITY.LOG"] = "<fifo>";
    files[c.work_file] = shown;
    c.files(files);
    expect_tree(board.dir.path(), files);
  }
}
#endif

}  // namespace quillory::testing
