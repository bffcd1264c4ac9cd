// The real program on a terminal, end to end: escape sequences from the log
// never reach the terminal raw, a failure's line comes below the status
// screen, and an interrupt ends the run as the signal says, leaving
// yesterday's bulletins and no temporary file.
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
#include <optional>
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

namespace fs = std::filesystem;
using testing::Board;
using testing::cat;
using testing::download;
using testing::glyph;
using testing::kLogoff;
using testing::kOldAnsi;
using testing::kOldMono;
using testing::read_file;
using testing::set_up_with_yesterdays_bulletins;
#ifndef _WIN32
using testing::run_on_terminal;
#endif

#ifndef _WIN32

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
  set_up_with_yesterdays_bulletins(board, log);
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
  set_up_with_yesterdays_bulletins(board, "");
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

// Ctrl-C ends the run as the signal says, so that the SysOp's shell or
// script sees it: in the middle of the scan, and while a bulletin is being
// written, when the monochrome one is ready in its temporary file and the
// ANSI one (a FIFO whose reader has not read yet, its buffer full) holds
// the run. Yesterday's bulletins stay,
// no temporary file is left, and the terminal gets its colours back with the
// cursor below the status screen.
TEST(HostileInputTest, InterruptOnATerminalLeavesYesterdaysBulletinsAndNoTemporaryFile) {
  const std::string log = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  for (const bool in_the_scan : {true, false}) {
    SCOPED_TRACE(in_the_scan ? "in the scan" : "while the bulletins are written");
    Board board;
    set_up_with_yesterdays_bulletins(board, log);
    const fs::path fifo = board.dir / (in_the_scan ? "ACTIVITY.LOG" : "BULLETIN.ANS");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    int reader = -1, filler = -1;
    if (!in_the_scan) {
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(filler, 0) << std::strerror(errno);
      const std::string block(4096, 'x');
      while (::write(filler, block.data(), block.size()) > 0) {
      }
      while (::write(filler, "x", 1) > 0) {
      }
    }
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
    for (const int fd : {reader, filler}) {
      if (fd >= 0) ::close(fd);
    }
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
POSIX_ONLY_TEST(HostileInputTest, EscapeSequencesFromTheLogNeverReachTheTerminalRaw,
                "a pseudo-terminal")
POSIX_ONLY_TEST(HostileInputTest, FailureOnATerminalPrintsItsLineBelowTheStatusScreen,
                "a pseudo-terminal")
POSIX_ONLY_TEST(HostileInputTest, InterruptOnATerminalLeavesYesterdaysBulletinsAndNoTemporaryFile,
                "a pseudo-terminal and FIFOs")
#endif

}  // namespace
}  // namespace quillory
