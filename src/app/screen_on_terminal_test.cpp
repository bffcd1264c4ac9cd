// The real program on terminals of every kind, end to end through a
// pseudo-terminal: the status screen is drawn only where it fits (a
// terminal type that acts on the sequences, a window of 80 by 25 or of an
// unknown size), anywhere else the final screen is printed once as for no
// terminal; NO_COLOR leaves out every colour sequence; and a log that
// arrives slowly through a FIFO shows the title at once and the figures
// while the scan waits.
#include <gtest/gtest.h>

#include "testing/posix_only.h"

#ifdef _WIN32
namespace quillory {
namespace {
constexpr const char* kReason =
    "a pseudo-terminal and TERM; the Windows console's size rule is console_test.sh's";
POSIX_ONLY_TEST(ScreenOnTerminalTest, TerminalsThatCannotShowTheScreenGetTheFinalScreenOnce,
                kReason)
POSIX_ONLY_TEST(ScreenOnTerminalTest, DrawnWhereTheScreenFitsOrTheWindowsSizeIsUnknown, kReason)
POSIX_ONLY_TEST(ScreenOnTerminalTest, NoColorSendsNoColourSequenceAtAll, kReason)
POSIX_ONLY_TEST(ScreenOnTerminalTest, InterruptedWithoutColoursLeavesTheCursorBelowAndNoSgr,
                "a FIFO and a pseudo-terminal")
POSIX_ONLY_TEST(ScreenOnTerminalTest, SlowFifoLogShowsTheTitleAtOnceAndTheFiguresWhileItWaits,
                "a FIFO and a pseudo-terminal")
}  // namespace
}  // namespace quillory
#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/board.h"
#include "testing/hostile_board.h"
#include "testing/log_text.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

using testing::Board;
using testing::download;
using testing::kLogoff;
using testing::run_on_terminal_as;
using testing::TerminalRun;
using testing::TerminalSetting;

// A log with a date, two names and three downloads.
std::string small_log() {
  return kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
}

// The terminal's output as the program wrote it: the terminal turns each
// LF into CR LF.
std::string without_carriage_returns(std::string bytes) {
  std::erase(bytes, '\r');
  return bytes;
}

// Every CSI sequence that sets colours or attributes (SGR) in `bytes`.
std::vector<std::string> sgr_sequences(std::string_view bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string_view::npos && bytes[end] == 'm') {
      found.emplace_back(bytes.substr(at, end + 1 - at));
    }
  }
  return found;
}

std::string without_sgr(std::string bytes) {
  for (const std::string& sequence : sgr_sequences(bytes)) {
    bytes.erase(bytes.find(sequence), sequence.size());
  }
  return bytes;
}

TEST(ScreenOnTerminalTest, TerminalsThatCannotShowTheScreenGetTheFinalScreenOnce) {
  Board board;
  board.set_up(small_log());
  // What the run prints when standard output is no terminal.
  const testing::ProgramResult piped = testing::run_program(board.dir.path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_NE(piped.out.find("Downloads Found = 3"), std::string::npos) << piped.out;

  struct Case {
    const char* name;
    TerminalSetting setting;
  };
  std::vector<Case> cases = {{"TERM=dumb", {}}, {"TERM not set", {}}, {"TERM empty", {}},
                             {"79 by 25", {}},  {"80 by 24", {}},     {"60 by 20", {}}};
  cases[0].setting.term = "dumb";
  cases[1].setting.term = std::nullopt;
  cases[2].setting.term = "";
  cases[3].setting.columns = 79;
  cases[4].setting.rows = 24;
  cases[5].setting.rows = 20;
  cases[5].setting.columns = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalRun run = run_on_terminal_as(board.dir.path(), {}, c.setting);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << "an escape sequence was sent";
    EXPECT_EQ(without_carriage_returns(run.bytes), piped.out);
  }
}

TEST(ScreenOnTerminalTest, DrawnWhereTheScreenFitsOrTheWindowsSizeIsUnknown) {
  Board board;
  board.set_up(small_log());
  struct Case {
    const char* name;
    unsigned short rows, columns;
  };
  for (const Case& c : {Case{"80 by 25", 25, 80}, Case{"200 by 50", 50, 200},
                        Case{"size never set (0 by 0)", 0, 0}}) {
    SCOPED_TRACE(c.name);
    TerminalSetting setting;
    setting.rows = c.rows;
    setting.columns = c.columns;
    const TerminalRun run = run_on_terminal_as(board.dir.path(), {}, setting);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.bytes.starts_with("\x1b[0m\x1b[2J\x1b[1;1H")) << "not drawn";
    EXPECT_NE(without_sgr(run.bytes).find("Downloads Found = 3 "), std::string::npos);
    EXPECT_FALSE(sgr_sequences(run.bytes).empty());
  }
}

// With NO_COLOR set and not empty the screen is drawn in the terminal's own
// colours: the clear, the cursor's moves and the characters, and not one
// SGR sequence, not even a reset. Set and empty, it asks for nothing.
TEST(ScreenOnTerminalTest, NoColorSendsNoColourSequenceAtAll) {
  Board board;
  board.set_up(small_log());
  TerminalSetting setting;
  setting.no_color = "1";
  const TerminalRun plain = run_on_terminal_as(board.dir.path(), {}, setting);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(sgr_sequences(plain.bytes), std::vector<std::string>{});
  EXPECT_TRUE(plain.bytes.starts_with("\x1b[2J\x1b[1;1H"));
  EXPECT_NE(plain.bytes.find("Downloads Found = 3 "), std::string::npos);
  EXPECT_TRUE(plain.bytes.ends_with("\x1b[20;1H"));

  setting.no_color = "";
  const TerminalRun coloured = run_on_terminal_as(board.dir.path(), {}, setting);
  EXPECT_EQ(coloured.status, 0);
  EXPECT_FALSE(sgr_sequences(coloured.bytes).empty());
  EXPECT_NE(without_sgr(coloured.bytes).find("Downloads Found = 3 "), std::string::npos);
}

// Ctrl-C while the run waits for its FIFO log's writer, with NO_COLOR: the
// shell's prompt goes below the screen, and no colour reset is sent either.
TEST(ScreenOnTerminalTest, InterruptedWithoutColoursLeavesTheCursorBelowAndNoSgr) {
  Board board;
  testing::write_file(board.dir / "quillory.cfg", board.configuration());
  const std::string fifo = (board.dir / board.log_path).string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  TerminalSetting setting;
  setting.no_color = "1";
  bool typed = false;
  const TerminalRun run =
      run_on_terminal_as(board.dir.path(), {}, setting, [&](const std::string& bytes, int pty) {
        if (!typed && bytes.find("Please wait...") != std::string::npos) {
          typed = ::write(pty, "\x03", 1) == 1;
        }
      });
  ASSERT_TRUE(typed) << "the stage before the log was never shown";
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(sgr_sequences(run.bytes), std::vector<std::string>{});
  EXPECT_TRUE(run.bytes.ends_with("\x1b[21;1H"))
      << "the cursor was not put below the screen; the last bytes: "
      << ::testing::PrintToString(
             run.bytes.substr(run.bytes.size() - std::min<std::size_t>(run.bytes.size(), 40)));
}

// A log that the board's software writes into a FIFO a little at a time:
// the title is on the terminal before the log has a writer, and the
// figures of what has come are shown while the scan waits for the rest.
TEST(ScreenOnTerminalTest, SlowFifoLogShowsTheTitleAtOnceAndTheFiguresWhileItWaits) {
  using Clock = std::chrono::steady_clock;
  Board board;
  testing::write_file(board.dir / "quillory.cfg", board.configuration());
  const std::string fifo = (board.dir / board.log_path).string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  const std::string first = small_log();
  const std::string rest = download("C.ZIP");

  enum class Step { title, writer, figures, done } step = Step::title;
  int fd = -1;
  Clock::time_point since = Clock::now();
  bool title_seen = false;
  bool figures_seen = false;
  auto put = [&fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put <= 0) break;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  };
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  const TerminalRun run =
      run_on_terminal_as(board.dir.path(), {}, {}, [&](const std::string& bytes, int) {
        const auto waited = Clock::now() - since;
        switch (step) {
          case Step::title:
            // The program waits in the FIFO's open for a writer meanwhile.
            title_seen = bytes.find("Quillory   (v 3.1)") != std::string::npos &&
                         bytes.find("Please wait...") != std::string::npos;
            if (title_seen || waited > std::chrono::seconds(8)) step = Step::writer;
            break;
          case Step::writer:
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) break;
            ::fcntl(fd, F_SETFL, 0);
            put(first);
            since = Clock::now();
            step = Step::figures;
            break;
          case Step::figures:
            figures_seen = without_sgr(bytes).find("Downloads Found = 3 ") != std::string::npos;
            if (figures_seen || waited > std::chrono::seconds(8)) {
              put(rest);
              ::close(fd);
              step = Step::done;
            }
            break;
          case Step::done:
            break;
        }
      });
  ::signal(SIGPIPE, previous);
  EXPECT_TRUE(title_seen) << "the title was not on the terminal before the log had a writer";
  EXPECT_TRUE(figures_seen)
      << "the first three downloads were not shown while the scan waited for the rest";
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(without_sgr(run.bytes).find("Downloads Found = 4 "), std::string::npos);
}

}  // namespace
}  // namespace quillory
#endif
