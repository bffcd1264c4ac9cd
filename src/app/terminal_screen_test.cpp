// The status screen as a person at a real terminal sees it: the complete run
// on a copy of the example board inside a detached tmux window of 80 by 25
// cells, read back cell by cell with the colours tmux records for each cell.
// tmux is a terminal emulator of its own, so this checks the escape
// sequences the program sends, not the program's model of its screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/program_runner.h"

extern char** environ;

namespace quillory {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kDefaultColour = -1;

// Joins pieces into one string. (g++ 12 at -O3 warns falsely about
// `"literal" + std::string` temporaries, and warnings are errors.)
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

// ---- A cell grid from `tmux capture-pane -p -e` -----------------------------

// One cell as the terminal shows it. Colours are the terminal's colour
// indexes (SGR 30-37 are 0-7, 90-97 are 8-15, 38;5;n is n); true colour is
// 256 + 0xRRGGBB; kDefaultColour is the terminal's own colour.
struct SeenCell {
  std::string glyph = " ";  // the UTF-8 text of the cell
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  // SGR attributes other than colours that are on (bold, underline, blink,
  // reverse, ...), as a bit per SGR number 1 to 9. Any of them changes what
  // a person sees (bold brightens on many terminals, reverse swaps colours).
  unsigned attributes = 0;
};

using Grid = std::vector<std::vector<SeenCell>>;  // [row - 1][column - 1]

// Applies one SGR sequence's parameters ("0;97;40") to the pen.
void apply_sgr(std::string_view parameters, SeenCell& pen) {
  std::vector<int> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = parameters.find_first_of(";:", start);
    const std::string_view part = parameters.substr(start, end - start);
    numbers.push_back(part.empty() ? 0 : std::stoi(std::string(part)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // An extended colour: 5;n or 2;r;g;b after 38 or 48.
  auto extended = [&numbers](std::size_t& i) {
    if (i + 2 < numbers.size() && numbers[i + 1] == 5) {
      i += 2;
      return numbers[i];
    }
    if (i + 4 < numbers.size() && numbers[i + 1] == 2) {
      const int rgb = (numbers[i + 2] << 16) | (numbers[i + 3] << 8) | numbers[i + 4];
      i += 4;
      return 256 + rgb;
    }
    i = numbers.size();
    return kDefaultColour;
  };
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (n == 0) {
      pen.foreground = pen.background = kDefaultColour;
      pen.attributes = 0;
    } else if (n >= 1 && n <= 9) {
      pen.attributes |= 1u << n;
    } else if (n == 22) {
      pen.attributes &= ~((1u << 1) | (1u << 2));
    } else if (n >= 23 && n <= 29) {
      pen.attributes &= ~(1u << (n - 20));
    } else if (n >= 30 && n <= 37) {
      pen.foreground = n - 30;
    } else if (n == 38) {
      pen.foreground = extended(i);
    } else if (n == 39) {
      pen.foreground = kDefaultColour;
    } else if (n >= 40 && n <= 47) {
      pen.background = n - 40;
    } else if (n == 48) {
      pen.background = extended(i);
    } else if (n == 49) {
      pen.background = kDefaultColour;
    } else if (n >= 90 && n <= 97) {
      pen.foreground = 8 + n - 90;
    } else if (n >= 100 && n <= 107) {
      pen.background = 8 + n - 100;
    }
  }
}

// capture-pane -e writes each row's text with SGR sequences wherever the
// colours change from the cell before, carrying them from one row to the
// next; cells it leaves out at a row's end are blanks in default colours.
Grid parse_capture(std::string_view text) {
  Grid grid(kRows, std::vector<SeenCell>(kColumns));
  SeenCell pen;
  int row = 0;
  int column = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (byte == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
      if (end < text.size() && text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else if (byte == 0x1b) {
      i += 2;  // no other sequence is expected; skip its introducer
    } else {
      const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
      if (row < kRows && column < kColumns) {
        SeenCell& cell = grid[row][column];
        cell = pen;
        cell.glyph = std::string(text.substr(i, length));
      }
      ++column;
      i += length;
    }
  }
  return grid;
}

std::string grid_text(const Grid& grid) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    out += concat({row < 9 ? " " : "", std::to_string(row + 1), "|"});
    for (const SeenCell& cell : grid[row]) out += cell.glyph;
    out += "|\n";
  }
  return out;
}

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
  return concat({kNames[pc], " (PC ", std::to_string(pc), ")"});
}

std::string terminal_colour_name(int colour) {
  if (colour == kDefaultColour) return "the terminal's default";
  for (int pc = 0; pc < 16; ++pc) {
    if (terminal_colour_of_pc(pc) == colour) return pc_colour_name(pc);
  }
  return concat({"terminal colour ", std::to_string(colour)});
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
  std::vector<std::vector<int>> colour;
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
          concat({"row ", std::to_string(row), ", column ", std::to_string(column)});
      if (cell.glyph != std::string(1, want)) {
        wrong_text.push_back(
            concat({where, ": shows '", cell.glyph, "', expected '", std::string(1, want), "'"}));
      } else if (want != ' ' && cell.foreground != terminal_colour_of_pc(want_colour)) {
        wrong_text.push_back(
            concat({where, ": '", cell.glyph, "' is in ", terminal_colour_name(cell.foreground),
                    ", expected ", pc_colour_name(want_colour)}));
      } else if (cell.background != terminal_colour_of_pc(0)) {
        wrong_ground.push_back(concat({where, ": background is ",
                                       terminal_colour_name(cell.background), ", expected black"}));
      } else if (cell.attributes != 0) {
        wrong_ground.push_back(concat(
            {where, ": has SGR attributes on (mask ", std::to_string(cell.attributes), ")"}));
      }
    }
  }
  wrong_text.insert(wrong_text.end(), wrong_ground.begin(), wrong_ground.end());
  std::string out;
  constexpr std::size_t kShown = 20;
  for (std::size_t k = 0; k < wrong_text.size() && k < kShown; ++k) out += wrong_text[k] + "\n";
  if (wrong_text.size() > kShown) {
    out += concat({"... and ", std::to_string(wrong_text.size() - kShown), " more\n"});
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

// ---- Running things -------------------------------------------------------------

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a program (no shell) outside any tmux session the test itself may
// run in, with standard input from /dev/null.
CommandResult run_command(const std::vector<std::string>& argv) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, 5) != "TMUX=") environment.emplace_back(*entry);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {-1, "pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return {-1, "fork failed"};
  }
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  CommandResult result;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = concat({dir.empty() ? "." : dir, "/", name});
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A tmux server of the test's own (a private socket, no user configuration),
// ended with everything in it when the object goes.
class TmuxServer {
 public:
  TmuxServer(std::string tmux, std::string config)
      : tmux_(std::move(tmux)),
        config_(std::move(config)),
        socket_(
            concat({"quillory-screen-test-", std::to_string(::getpid()), "-",
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())})) {
  }
  // tmux leaves its socket behind when the server is killed.
  ~TmuxServer() {
    std::string socket_path = command({"display-message", "-p", "#{socket_path}"}).output;
    if (!socket_path.empty() && socket_path.back() == '\n') socket_path.pop_back();
    command({"kill-server"});
    std::error_code ignored;
    if (std::filesystem::is_socket(socket_path, ignored))
      std::filesystem::remove(socket_path, ignored);
  }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  CommandResult command(std::vector<std::string> args) const {
    args.insert(args.begin(), {tmux_, "-L", socket_, "-f", config_});
    return run_command(args);
  }
  // A tmux format of the one pane, such as "#{cursor_y}".
  std::string pane_format(const std::string& format) const {
    std::string out = command({"display-message", "-p", "-t", "screen", format}).output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Waits until the pane's title is `title`: the pane's shell sets it after
  // the program has ended, and tmux handles a pane's output in order, so by
  // then tmux has taken in everything the program wrote.
  bool wait_for_title(const std::string& title) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pane_format("#{pane_title}") == title) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string capture() const {
    return command({"capture-pane", "-p", "-e", "-N", "-t", "screen"}).output;
  }

 private:
  std::string tmux_;
  std::string config_;
  std::string socket_;
};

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
  const std::filesystem::path examples = std::filesystem::path(QUILLORY_SOURCE_DIR) / "examples";
  for (const char* name : {"quillory.cfg", "ACTIVITY.LOG"}) {
    std::filesystem::copy_file(examples / name, board / name);
  }
  const LogFacts facts = read_log_facts(read_file(board / "ACTIVITY.LOG"));
  ASSERT_FALSE(facts.first_logoff_date.empty()) << "the example log has no logoff line";
  ASSERT_GT(facts.downloads, 0) << "the example log has no download";
  ASSERT_LT(facts.downloads, 10000000) << "the count would be shown in exponent form";

  // The pane runs the program, then marks its end for the test by the
  // pane's title, then on the test's signal prints a marker where the
  // program left the cursor, in whatever colours the terminal is left in.
  const std::string status_path = (dir / "status").string();
  // The title is set by OSC 2, which changes no cell of the screen.
  auto set_title = [](const std::string& title) {
    return concat({"printf '\\033]2;", title, "\\033\\\\'\n"});
  };
  std::string script;
  script += concat({"cd ", shell_quoted(board.string()), " || exit 1\n"});
  script += shell_quoted(QUILLORY_BINARY) + "\n";
  script += concat({"echo $? > ", shell_quoted(status_path), "\n"});
  script += set_title("quillory-exited");
  script += shell_quoted(tmux) + " wait-for quillory-marker\n";
  script += "printf MARKER\n";
  script += set_title("quillory-marked");
  script += "exec sleep 120\n";
  write_file(dir / "pane.sh", script);
  write_file(dir / "tmux.conf", "set -g status off\nset -g default-size 80x25\n");

  TmuxServer server(tmux, (dir / "tmux.conf").string());
  const CommandResult started = server.command({"new-session", "-d", "-s", "screen", "-x", "80",
                                                "-y", "25", "/bin/sh", (dir / "pane.sh").string()});
  ASSERT_EQ(started.status, 0) << started.output;
  ASSERT_EQ(server.pane_format("#{pane_width}x#{pane_height}"), "80x25");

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
  expected.show(1, 18, 15, "Quillory   (v 3.1)                 December 02, 1994");
  expected.show(3, 18, 15, "      Top 60 download bulletins for BBS SysOps      ");
  expected.show(5, 18, 10, "Copyright (c) 2026 The Quillory Authors, MIT License");
  expected.show(12, 24, 12, " Analyzing file listing,");
  expected.show(12, 50, 13, "Please wait...");
  expected.show(8, 31, 3, "Log Start Date Is:");
  expected.show(8, 50, 14, facts.first_logoff_date);
  expected.show(9, 31, 3, "Reading Data From:  ");
  expected.show(9, 50, 14, facts.last_logoff_date);
  expected.show(14, 34, 11, "Downloads Found = ");
  expected.show(14, 51, 14, concat({" ", std::to_string(facts.downloads), " "}));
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
    SCOPED_TRACE(concat({"marker cell at row 20, column ", std::to_string(k + 1)}));
    EXPECT_EQ(cell.glyph, std::string(1, marker[k]));
    EXPECT_EQ(cell.foreground, kDefaultColour) << terminal_colour_name(cell.foreground);
    EXPECT_EQ(cell.background, kDefaultColour) << terminal_colour_name(cell.background);
    EXPECT_EQ(cell.attributes, 0u);
  }
}

}  // namespace
}  // namespace quillory
