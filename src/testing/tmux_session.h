// Test support: a real terminal for the tests that must see what a person
// sees. tmux is a terminal emulator of its own; a detached session on a
// private socket gives a window of a fixed size whose cells, with the
// colours tmux records for each, can be read back. Header-only, for the test
// binary.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quillory::testing {

inline constexpr int kPaneRows = 25;
inline constexpr int kPaneColumns = 80;
inline constexpr int kDefaultColour = -1;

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

inline constexpr unsigned kBold = 1u << 1;

using Grid = std::vector<std::vector<SeenCell>>;  // [row - 1][column - 1]

// Applies one SGR sequence's parameters ("0;97;40") to the pen.
inline void apply_sgr(std::string_view parameters, SeenCell& pen) {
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
inline Grid parse_capture(std::string_view text) {
  Grid grid(kPaneRows, std::vector<SeenCell>(kPaneColumns));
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
      if (row < kPaneRows && column < kPaneColumns) {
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

// The grid's glyphs, one numbered row a line between bars, for a failure
// message.
inline std::string grid_text(const Grid& grid) {
  std::string out;
  for (std::size_t row = 0; row < grid.size(); ++row) {
    if (row < 9) out += ' ';
    out += std::to_string(row + 1);
    out += '|';
    for (const SeenCell& cell : grid[row]) out += cell.glyph;
    out += "|\n";
  }
  return out;
}

// ---- Running things -------------------------------------------------------------

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a program (no shell) outside any tmux session the test itself may
// run in, with standard input from /dev/null.
inline CommandResult run_command(const std::vector<std::string>& argv) {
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

// The full path of a program found on PATH, or empty.
inline std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir.empty() ? "." : dir;
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// `text` as one word for /bin/sh.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A tmux server of the test's own (a private socket named after
// `socket_stem`, the process and the moment; the configuration file
// `config` and no user configuration), ended with everything in it when the
// object goes. Its one session is started by the test as kSession.
// The configuration every test's server runs with.
inline constexpr const char* kTmuxConfig = "set -g status off\nset -g default-size 80x25\n";

class TmuxServer {
 public:
  static constexpr const char* kSession = "screen";

  TmuxServer(std::string tmux, std::string config, std::string_view socket_stem)
      : tmux_(std::move(tmux)), config_(std::move(config)) {
    socket_ = std::string(socket_stem);
    socket_ += '-';
    socket_ += std::to_string(::getpid());
    socket_ += '-';
    socket_ += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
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

  // Runs a tmux command against this server.
  CommandResult command(std::vector<std::string> args) const {
    args.insert(args.begin(), {tmux_, "-L", socket_, "-f", config_});
    return run_command(args);
  }
  // Starts the one pane, 80 by 25 with no status line, running `script`
  // with /bin/sh; `config` (given to the constructor) must hold
  // kTmuxConfig. Gives the pane's size as tmux reports it, "80x25" when
  // the pane started as asked.
  // Another `columns` and `rows` give a pane of that size ("60x20").
  std::string start_pane(const std::string& script, int columns = kPaneColumns,
                         int rows = kPaneRows) const {
    const CommandResult started =
        command({"new-session", "-d", "-s", kSession, "-x", std::to_string(columns), "-y",
                 std::to_string(rows), "/bin/sh", script});
    if (started.status != 0) return "tmux did not start: " + started.output;
    return pane_format("#{pane_width}x#{pane_height}");
  }
  // A tmux format of the one pane, such as "#{cursor_y}".
  std::string pane_format(const std::string& format) const {
    std::string out = command({"display-message", "-p", "-t", kSession, format}).output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Waits until the pane's title is `title`: the pane's shell sets it when
  // what the test waits for has been written, and tmux handles a pane's
  // output in order, so by then tmux has taken in everything before it.
  bool wait_for_title(const std::string& title) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pane_format("#{pane_title}") == title) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The pane's cells with their colours (-e), trailing blanks kept (-N).
  std::string capture() const {
    return command({"capture-pane", "-p", "-e", "-N", "-t", kSession}).output;
  }
  // The pane's text, its history included, each line that the pane's width
  // wrapped joined again (-J), trailing blanks removed.
  std::string capture_lines() const {
    return command({"capture-pane", "-p", "-J", "-S", "-", "-t", kSession}).output;
  }

 private:
  std::string tmux_;
  std::string config_;
  std::string socket_;
};

// A line for a pane's /bin/sh script that sets the pane's title by OSC 2,
// which changes no cell of the screen.
inline std::string set_title_command(const std::string& title) {
  std::string line = "printf '\\033]2;";
  line += title;
  line += "\\033\\\\'\n";
  return line;
}

}  // namespace quillory::testing
