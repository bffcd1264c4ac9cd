// The status screen as a person at a real terminal sees it: the complete run
// on a copy of the example board inside a detached tmux window of 80 by 25
// cells, read back cell by cell with the colours tmux records for each cell.
// tmux is a terminal emulator of its own, so this checks the escape
// sequences the program sends, not the program's model of its screen.
#include <gtest/gtest.h>

// tmux and the process calls that drive it are POSIX's.
#ifdef _WIN32
#include "testing/posix_only.h"

namespace quillory {
namespace {
POSIX_ONLY_TEST(
    TerminalScreenCaptureTest, ColoursCarryAcrossRowsAndResetToDefault,
    "tmux, a POSIX terminal; the Windows console is checked by WindowsConsole.RestoredAfterTheRun")
POSIX_ONLY_TEST(
    TerminalScreenTest, CompleteRunShowsTheCatalogueInColourAndLeavesTheShellsColours,
    "tmux, a POSIX terminal; the Windows console is checked by WindowsConsole.RestoredAfterTheRun")
POSIX_ONLY_TEST(TerminalScreenTest, SmallWindowShowsTheFinalScreenAsLinesOfText,
                "tmux, a POSIX terminal; the Windows console's size rule is console_test.sh's")
POSIX_ONLY_TEST(TerminalScreenTest, NoColorShowsTheScreenInTheTerminalsOwnColours,
                "tmux, a POSIX terminal")
}  // namespace
}  // namespace quillory
#else

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/log_text.h"
#include "testing/program_runner.h"
#include "testing/tmux_session.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

using testing::cat;
using testing::find_on_path;
using testing::Grid;
using testing::grid_text;
using testing::kDefaultColour;
using testing::parse_capture;
using testing::read_file;
using testing::SeenCell;
using testing::set_title_command;
using testing::shell_quoted;
using testing::TempDir;
using testing::TmuxServer;
using testing::write_file;

constexpr int kRows = testing::kPaneRows;
constexpr int kColumns = testing::kPaneColumns;

// ---- Reading the pane back ---------------------------------------------------

TEST(TerminalScreenCaptureTest, ColoursCarryAcrossRowsAndResetToDefault) {
  // As tmux writes it: row 1 "ab" in bright blue on black after one cell in
  // grey; row 2 starts in the colours row 1 ended in; row 3 after a reset.
  const Grid grid = parse_capture(
      "\x1b[37m\x1b[40m \x1b[94mab\n"
      "c\x1b[1m\x1b[38;5;11md\x1b[22m\n"
      "\x1b[0me\x1b[49m");
  EXPECT_EQ(grid[0][0].foreground, 7);
  EXPECT_EQ(grid[0][0].background, 0);
  EXPECT_EQ(grid[0][1].glyph, "a");
  EXPECT_EQ(grid[0][2].foreground, 12);
  EXPECT_EQ(grid[0][3].glyph, " ");
  EXPECT_EQ(grid[0][3].foreground, kDefaultColour);
  EXPECT_EQ(grid[1][0].glyph, "c");
  EXPECT_EQ(grid[1][0].foreground, 12);
  EXPECT_EQ(grid[1][0].background, 0);
  EXPECT_EQ(grid[1][1].foreground, 11);
  EXPECT_EQ(grid[1][1].attributes, 1u << 1);
  EXPECT_EQ(grid[2][0].glyph, "e");
  EXPECT_EQ(grid[2][0].foreground, kDefaultColour);
  EXPECT_EQ(grid[2][0].background, kDefaultColour);
  EXPECT_EQ(grid[2][0].attributes, 0u);
}

// ---- Colours as a person sees them -------------------------------------------

// The PC palette numbers its colours by blue, green and red bit; a
// terminal's colour indexes by red, green and blue. Both put the bright half
// at 8 to 15.
int terminal_colour_of_pc(int pc) {
  static constexpr int kTerminalOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) | kTerminalOfPc[pc & 7];
}

std::string pc_colour_name(int pc) {
  static const char* const kNames[16] = {"black",     "blue",          "green",       "cyan",
                                         "red",       "magenta",       "brown",       "light grey",
                                         "dark grey", "light blue",    "light green", "light cyan",
                                         "light red", "light magenta", "yellow",      "white"};
  return cat({kNames[pc], " (PC ", std::to_string(pc), ")"});
}

std::string terminal_colour_name(int colour) {
  if (colour == kDefaultColour) return "the terminal's default";
  for (int pc = 0; pc < 16; ++pc) {
    if (terminal_colour_of_pc(pc) == colour) return pc_colour_name(pc);
  }
  return cat({"terminal colour ", std::to_string(colour)});
}

// The screen the catalogue builds, as text and the colour of every written
// character; kDefaultColour marks a cell no message wrote.
struct ExpectedScreen {
  ExpectedScreen()
      : text(kRows, std::string(kColumns, ' ')),
        colour(kRows, std::vector<int>(kColumns, kDefaultColour)) {}
  // Writes a message of the catalogue in a PC foreground, as the program does.
  void show(int row, int column, int pc, std::string_view message) {
    for (std::size_t k = 0; k < message.size(); ++k) {
      text[row - 1][column - 1 + k] = message[k];
      colour[row - 1][column - 1 + k] = pc;
    }
  }
  std::vector<std::string> text;
  std::vector<std::vector<int> > colour;
};

// Every difference between what the terminal shows and what is expected, one
// line each, wrong characters and colours first. Every cell must be on black
// (the program clears the screen in light grey on black) with no attribute;
// a written character must be in its message's colour (a blank's foreground
// cannot be seen).
std::string screen_differences(const Grid& seen, const ExpectedScreen& expected) {
  std::vector<std::string> wrong_text;
  std::vector<std::string> wrong_ground;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const SeenCell& cell = seen[row - 1][column - 1];
      const char want = expected.text[row - 1][column - 1];
      const int want_colour = expected.colour[row - 1][column - 1];
      const std::string where =
          cat({"row ", std::to_string(row), ", column ", std::to_string(column)});
      if (cell.glyph != std::string(1, want)) {
        wrong_text.push_back(
            cat({where, ": shows '", cell.glyph, "', expected '", std::string(1, want), "'"}));
      } else if (want != ' ' && cell.foreground != terminal_colour_of_pc(want_colour)) {
        wrong_text.push_back(
            cat({where, ": '", cell.glyph, "' is in ", terminal_colour_name(cell.foreground),
                 ", expected ", pc_colour_name(want_colour)}));
      } else if (cell.background != terminal_colour_of_pc(0)) {
        wrong_ground.push_back(cat({where, ": background is ",
                                    terminal_colour_name(cell.background), ", expected black"}));
      } else if (cell.attributes != 0) {
        wrong_ground.push_back(
            cat({where, ": has SGR attributes on (mask ", std::to_string(cell.attributes), ")"}));
      }
    }
  }
  wrong_text.insert(wrong_text.end(), wrong_ground.begin(), wrong_ground.end());
  std::string out;
  constexpr std::size_t kShown = 20;
  for (std::size_t k = 0; k < wrong_text.size() && k < kShown; ++k) out += wrong_text[k] + "\n";
  if (wrong_text.size() > kShown) {
    out += cat({"... and ", std::to_string(wrong_text.size() - kShown), " more\n"});
  }
  return out;
}

// ---- What the example log should put on the screen ----------------------------

// The example log is plain: its items end at commas and line ends and hold
// no quotes, so splitting at those bytes gives the scan's items.
struct LogFacts {
  std::string first_logoff_date;  // row 8
  std::string last_logoff_date;   // row 9
  long downloads = 0;             // row 14
};

LogFacts read_log_facts(const std::string& log) {
  LogFacts facts;
  std::size_t start = 0;
  while (start <= log.size()) {
    const std::size_t end = std::min(log.find_first_of(",\r\n", start), log.size());
    std::string item = log.substr(start, end - start);
    item.erase(0, std::min(item.find_first_not_of(' '), item.size()));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.find("logged off at") != std::string::npos) {
      const std::string tail = item.size() > 15 ? item.substr(item.size() - 15) : item;
      if (facts.first_logoff_date.empty()) facts.first_logoff_date = tail.substr(0, 8);
      facts.last_logoff_date = tail.substr(0, 8);
    }
    if (item.find("Downloaded file:") != std::string::npos) ++facts.downloads;
    start = end + 1;
  }
  return facts;
}

// ---- The test --------------------------------------------------------------------

TEST(TerminalScreenTest, CompleteRunShowsTheCatalogueInColourAndLeavesTheShellsColours) {
  const std::string tmux = find_on_path("tmux");
  if (tmux.empty()) {
    GTEST_SKIP() << "tmux was not found on PATH: the status screen cannot be checked in a real "
                    "terminal here (install tmux to run this test)";
  }

  TempDir dir;
  const std::filesystem::path board = dir / "board";
  std::filesystem::create_directory(board);
  testing::copy_example_board(board);
  const LogFacts facts = read_log_facts(read_file(board / "ACTIVITY.LOG"));
  ASSERT_FALSE(facts.first_logoff_date.empty()) << "the example log has no logoff line";
  ASSERT_GT(facts.downloads, 0) << "the example log has no download";
  ASSERT_LT(facts.downloads, 10000000) << "the count would be shown in exponent form";

  // The pane runs the program, then marks its end for the test by the
  // pane's title, then on the test's signal prints a marker where the
  // program left the cursor, in whatever colours the terminal is left in.
  const std::string status_path = (dir / "status").string();
  // Colours whatever the environment of whoever runs the suite says.
  std::string script = "unset NO_COLOR\n";
  script += cat({"cd ", shell_quoted(board.string()), " || exit 1\n"});
  for (const std::string& word : testing::program_command()) script += shell_quoted(word) + " ";
  script += "\n";
  script += cat({"echo $? > ", shell_quoted(status_path), "\n"});
  script += set_title_command("quillory-exited");
  script += shell_quoted(tmux) + " wait-for quillory-marker\n";
  script += "printf MARKER\n";
  script += set_title_command("quillory-marked");
  script += "exec sleep 120\n";
  write_file(dir / "pane.sh", script);
  write_file(dir / "tmux.conf", testing::kTmuxConfig);

  TmuxServer server(tmux, (dir / "tmux.conf").string(), "quillory-screen-test");
  ASSERT_EQ(server.start_pane((dir / "pane.sh").string()), "80x25");

  ASSERT_TRUE(server.wait_for_title("quillory-exited"))
      << "the program did not end within two minutes; the pane shows:\n"
      << grid_text(parse_capture(server.capture()));
  const std::string capture = server.capture();
  const std::string cursor = server.pane_format("#{cursor_y} #{cursor_x}");
  const Grid seen = parse_capture(capture);

  EXPECT_EQ(read_file(status_path), "0\n") << "exit status of the complete run";
  for (const char* bulletin : {"BULLETIN.ANS", "BULLETIN.TXT"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(board / bulletin)) << bulletin;
    EXPECT_GT(std::filesystem::file_size(board / bulletin), 0u) << bulletin;
  }

  // The final screen of a complete run that did not thin, message by
  // message in the order the run shows them: later ones cover earlier ones.
  ExpectedScreen expected;
  expected.show(1, 18, 15, testing::title_line());
  expected.show(3, 18, 15, "      Top 60 download bulletins for BBS SysOps      ");
  expected.show(5, 18, 10, "Copyright (c) 2026 The Quillory Authors, MIT License");
  expected.show(12, 24, 12, " Analyzing file listing,");
  expected.show(12, 50, 13, "Please wait...");
  expected.show(8, 31, 3, "Log Start Date Is:");
  expected.show(8, 50, 14, facts.first_logoff_date);
  expected.show(9, 31, 3, "Reading Data From:  ");
  expected.show(9, 50, 14, facts.last_logoff_date);
  expected.show(14, 34, 11, "Downloads Found = ");
  expected.show(14, 51, 14, cat({" ", std::to_string(facts.downloads), " "}));
  expected.show(12, 23, 12, "Counting downloaded files,");
  expected.show(12, 50, 13, "Please wait...");
  expected.show(12, 23, 12, " Sorting file information");
  expected.show(18, 33, 7, "Creating MONO Bulletin.");
  expected.show(19, 33, 9, "Creating ANSI Bulletin.");
  // The rows that share cells come out as a person reads them.
  ASSERT_EQ(expected.text[11].substr(22, 41), " Sorting file information, Please wait...");
  ASSERT_EQ(expected.text[8].substr(30, 27), "Reading Data From: " + facts.last_logoff_date);

  const std::string differences = screen_differences(seen, expected);
  EXPECT_TRUE(differences.empty()) << differences << "the terminal shows:\n" << grid_text(seen);
  // tmux counts from 0: row 20, column 1.
  EXPECT_EQ(cursor, "19 0") << "cursor (row - 1, column - 1) at the end of the run";

  // Whatever the shell writes next appears where the cursor was left, in the
  // terminal's own colours.
  ASSERT_EQ(server.command({"wait-for", "-S", "quillory-marker"}).status, 0);
  ASSERT_TRUE(server.wait_for_title("quillory-marked"));
  const Grid after = parse_capture(server.capture());
  const std::string marker = "MARKER";
  for (std::size_t k = 0; k < marker.size(); ++k) {
    const SeenCell& cell = after[19][k];
    SCOPED_TRACE(cat({"marker cell at row 20, column ", std::to_string(k + 1)}));
    EXPECT_EQ(cell.glyph, std::string(1, marker[k]));
    EXPECT_EQ(cell.foreground, kDefaultColour) << terminal_colour_name(cell.foreground);
    EXPECT_EQ(cell.background, kDefaultColour) << terminal_colour_name(cell.background);
    EXPECT_EQ(cell.attributes, 0u);
  }
}

// A complete run on a copy of the example board in a tmux pane of
// `columns` by `rows`, its shell's environment first set by `environment`
// (a line for /bin/sh); the test goes on once the program has ended.
struct PaneRun {
  PaneRun(const std::string& tmux, const std::string& environment, int columns, int rows)
      : board(dir / "board"),
        server(tmux, (dir / "tmux.conf").string(), "quillory-small-screen-test") {
    std::filesystem::create_directory(board);
    testing::copy_example_board(board);
    std::string script = environment + "\n";
    script += cat({"cd ", shell_quoted(board.string()), " || exit 1\n"});
    for (const std::string& word : testing::program_command()) script += shell_quoted(word) + " ";
    script += cat({"\necho $? > ", shell_quoted((dir / "status").string()), "\n"});
    script += set_title_command("quillory-exited");
    script += "exec sleep 120\n";
    write_file(dir / "pane.sh", script);
    write_file(dir / "tmux.conf", testing::kTmuxConfig);
    started = server.start_pane((dir / "pane.sh").string(), columns, rows);
    ended = server.wait_for_title("quillory-exited");
  }
  std::string status() const { return read_file(dir / "status"); }

  TempDir dir;
  std::filesystem::path board;
  TmuxServer server;
  std::string started;
  bool ended = false;
};

// In a window of 60 by 20 the screen would be cut at column 60 and its
// title scroll away; the final screen comes as lines of text instead, each
// whole (the terminal wraps them), as on no terminal.
TEST(TerminalScreenTest, SmallWindowShowsTheFinalScreenAsLinesOfText) {
  const std::string tmux = find_on_path("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux was not found on PATH";
  TempDir piped_board;
  testing::copy_example_board(piped_board.path());
  const testing::ProgramResult piped = testing::run_program(piped_board.path());
  ASSERT_EQ(piped.status, 0);

  PaneRun run(tmux, "unset NO_COLOR", 60, 20);
  ASSERT_EQ(run.started, "60x20");
  ASSERT_TRUE(run.ended) << grid_text(parse_capture(run.server.capture()));
  EXPECT_EQ(run.status(), "0\n");
  // The pane's lines up to the shell's, each without its trailing blanks.
  std::istringstream lines(run.server.capture_lines());
  std::string seen;
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    seen += line + "\n";
  }
  ASSERT_GE(seen.size(), piped.out.size());
  EXPECT_EQ(seen.substr(0, piped.out.size()), piped.out) << seen;
}

// NO_COLOR: the whole screen in the terminal's own colours, every cell.
TEST(TerminalScreenTest, NoColorShowsTheScreenInTheTerminalsOwnColours) {
  const std::string tmux = find_on_path("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux was not found on PATH";
  PaneRun run(tmux, "NO_COLOR=1; export NO_COLOR", kColumns, kRows);
  ASSERT_EQ(run.started, "80x25");
  ASSERT_TRUE(run.ended) << grid_text(parse_capture(run.server.capture()));
  EXPECT_EQ(run.status(), "0\n");
  const Grid seen = parse_capture(run.server.capture());
  std::string row14;
  for (const SeenCell& cell : seen[13]) row14 += cell.glyph;
  EXPECT_EQ(row14.substr(33, 21), "Downloads Found = 276") << grid_text(seen);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const SeenCell& cell = seen[row - 1][column - 1];
      ASSERT_EQ(cell.foreground, kDefaultColour) << row << "," << column << grid_text(seen);
      ASSERT_EQ(cell.background, kDefaultColour) << row << "," << column;
      ASSERT_EQ(cell.attributes, 0u) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace quillory
#endif
