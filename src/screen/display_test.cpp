/*
 * Draws consoles with known contents through the two displays into a temporary file or a pipe,
 * then checks the bytes that came out. Terminal output is mostly replayed through VirtualTerminal,
 * whose resulting grid, colours and cursor are compared with the console cell by cell; snapshots
 * are compared with literal text. Some tests attach the display and go through the console, others
 * call the display directly. The rules that choose a display are tested on hand-filled
 * OutputFacts, so no real terminal is needed. The capture and pipe helpers come in a Windows and a
 * POSIX form that offer the tests the same calls.
 */
#include "screen/display.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <array>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/cp437.h"
#include "testing/temp_dir.h"
#include "testing/utf8.h"

namespace quillory {
namespace {

#ifdef _WIN32
// A temporary file to draw into; contents() reads it back whole.
class CapturedOutput {
 public:
  // The sharing flags let contents() open the file by its path while this handle is still open for
  // writing. CREATE_NEW refuses a file that already exists, so a capture starts empty.
  CapturedOutput()
      : path_(dir_.path("output")),
        file_(::CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~CapturedOutput() { ::CloseHandle(file_); }
  // The handle is closed by the destructor, so a copy would close it a second time.
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  platform::Handle handle() const {
    return platform::Handle::from_native(reinterpret_cast<std::intptr_t>(file_));
  }
  std::string contents() const { return testing::read_file(path_); }

 private:
  // The order of these three matters: members are initialised as declared, so the directory exists
  // before the path is made in it, and the path before the file is created there. Destruction runs
  // the other way, after the destructor's body has closed the file.
  testing::TempDir dir_;
  std::string path_;
  HANDLE file_;
};

// A pipe: the display writes into one end, the test reads the other.
struct Pipe {
  // A size of 0 asks the system for its default buffer.
  explicit Pipe(DWORD size = 0) { ::CreatePipe(&read_end, &write_end, nullptr, size); }
  platform::Handle writer() const {
    return platform::Handle::from_native(reinterpret_cast<std::intptr_t>(write_end));
  }
  // Returns -1 when ReadFile fails, which is also how a pipe reports that its writing end is
  // closed and it has been emptied. Readers therefore stop at any result of 0 or less, which suits
  // the POSIX form too.
  long read_some(char* into, std::size_t size) const {
    DWORD got = 0;
    if (!::ReadFile(read_end, into, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<long>(got);
  }
  void close_reader() { ::CloseHandle(read_end); }
  void close_writer() { ::CloseHandle(write_end); }
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
};
#else
// An unnamed temporary file to draw into; contents() reads it back whole.
class CapturedOutput {
 public:
  // The system removes a tmpfile() when it is closed, so the destructor's fclose is all the
  // clean-up needed.
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  int fd() const { return ::fileno(file_); }
  platform::Handle handle() const { return platform::Handle::from_native(fd()); }
  // Reads with pread at an offset of its own, so the file position that the display's writes
  // advance stays where it is. A test can thus look at the output between two draws, and the next
  // draw still lands after the last one.
  std::string contents() const {
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
      const ssize_t got = ::pread(fd(), buffer, sizeof buffer, offset);
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
      offset += got;
    }
  }

 private:
  std::FILE* file_;
};

// A pipe: the display writes into one end, the test reads the other.
// `size` is the pipe's buffer, where the system lets it be set; the writing
// end takes no more than there is room for at a time (non-blocking).
struct Pipe {
  // If pipe() fails, both descriptors stay -1 and later reads and writes fail. Only a pipe given a
  // size becomes non-blocking; the default one blocks its writer when full.
  explicit Pipe(int size = 0) {
    if (::pipe(fds) != 0) return;
    if (size > 0) {
      ::fcntl(fds[1], F_SETPIPE_SZ, size);
      ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
  }
  platform::Handle writer() const { return platform::Handle::from_native(fds[1]); }
  long read_some(char* into, std::size_t size) const { return ::read(fds[0], into, size); }
  void close_reader() { ::close(fds[0]); }
  void close_writer() { ::close(fds[1]); }
  int fds[2] = {-1, -1};
};
#endif

// The search goes on one byte after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The tests use it to count draws, by a text that stands once on the screen.
std::size_t occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A terminal of 25 by 80 cells that understands exactly the sequences the
// display may send (cursor position, erase display, colours) and records
// anything else as an error: another sequence, an ESC not starting one, a
// raw control byte, a malformed UTF-8 glyph, a glyph past column 80.
class VirtualTerminal {
 public:
  struct Cell {
    char32_t glyph = 0;  // 0: never drawn
    int foreground = 0;  // SGR code, 0 for the terminal's default
    int background = 0;
  };

  // Replays the whole stream at once. Each branch moves on by at least one byte, even after an
  // error, so malformed input cannot stall the loop and later errors are still collected.
  explicit VirtualTerminal(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1B) {
        i = control_sequence(bytes, i);
      } else if (byte < 0x20 || byte == 0x7F) {
        error("raw control byte " + std::to_string(byte));
        ++i;
      } else {
        i = glyph(bytes, i);
      }
    }
  }

  const std::vector<std::string>& errors() const { return errors_; }
  // Rows and columns count from 1, as in Console and in the cursor sequence; a 0 would index
  // outside the grid.
  const Cell& cell(int row, int column) const {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int clears() const { return clears_; }

 private:
  void error(std::string what) { errors_.push_back(std::move(what)); }

  // Takes the index of the ESC and returns that of the first byte after the sequence. For
  // "\x1b[20;1H" the parameters become {20, 1}, the final byte is H, and the index returned is 7
  // further on.
  std::size_t control_sequence(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      error("ESC that starts no control sequence");
      // Only the ESC is skipped, so the byte after it is judged on its own.
      return i + 1;
    }
    // One parameter of 0 is there from the start, so a sequence without digits reads as a single
    // 0, and each semicolon opens another.
    std::vector<int> params{0};
    std::size_t j = i + 2;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
      } else if (c == ';') {
        params.push_back(0);
      } else {
        break;
      }
    }
    if (j == bytes.size()) {
      error("unfinished control sequence");
      return j;
    }
    switch (bytes[j]) {
      case 'H': {
        // An omitted or zero position means 1, as ECMA-48 has it.
        const int row = params[0] == 0 ? 1 : params[0];
        const int column = params.size() < 2 || params[1] == 0 ? 1 : params[1];
        if (params.size() > 2 || row > 25 || column > 80) error("bad cursor position");
        row_ = row;
        column_ = column;
        break;
      }
      case 'J':
        if (params != std::vector<int>{2}) error("erase other than the whole display");
        // Erased cells become spaces rather than 0, so a cell that was neither cleared nor drawn
        // remains recognisable. The cursor stays put, as on a real terminal.
        for (auto& r : cells_) r.fill(Cell{U' ', foreground_, background_});
        ++clears_;
        break;
      case 'm':
        // Parameters act from left to right: "0;37;40" first resets both colours and then sets
        // them. With the 0 at the end, the colours would be lost.
        for (int p : params) {
          if (p == 0) {
            foreground_ = background_ = 0;
          } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
            foreground_ = p;
          } else if (p >= 40 && p <= 47) {
            background_ = p;
          } else {
            error("unexpected SGR " + std::to_string(p));
          }
        }
        break;
      default:
        error(std::string("unexpected final byte ") + bytes[j]);
    }
    return j + 1;
  }

  // Decodes one glyph of one to three bytes, puts it at the cursor in the current colours and
  // returns the index after it. For "←", E2 86 90, the lead byte gives 2, the next makes it 0x86
  // and the last 0x2190. A continuation byte in the lead's place, or a four-byte lead, has length
  // 0 and is recorded as malformed.
  std::size_t glyph(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                                                 : 0;
    if (length == 0 || i + length > bytes.size()) {
      error("malformed UTF-8");
      return i + 1;
    }
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    // Column 81 is where the cursor rests after a full row, and is no error by itself. There is no
    // wrapping here, so a display that relied on it instead of placing each row would fail on the
    // next glyph.
    if (column_ > 80) {
      error("glyph past column 80");
    } else {
      cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] =
          Cell{c, foreground_, background_};
      ++column_;
    }
    return i + length;
  }

  std::array<std::array<Cell, 80>, 25> cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 0;
  int background_ = 0;
  int clears_ = 0;
  std::vector<std::string> errors_;
};

// The SGR colour codes of the PC palette, in palette order.
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kSgrBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Compares the replayed terminal with the console: glyphs, colours through the two tables above,
// and the cursor. The tables are written out as literals, so they do not share a mistake with the
// display's own mapping. A failing ASSERT leaves only this function, at the first wrong cell; the
// calling test goes on.
void expect_terminal_shows(const VirtualTerminal& terminal, const Console& screen) {
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(terminal.errors().empty()) << terminal.errors().front();
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int column = 1; column <= Console::kColumns; ++column) {
      const Cell& want = screen.cell(row, column);
      const VirtualTerminal::Cell& got = terminal.cell(row, column);
      ASSERT_EQ(got.glyph, testing::utf8_code_point(cp437_glyph(want.byte)))
          << row << "," << column;
      ASSERT_EQ(got.foreground, kSgrForeground[want.foreground]) << row << "," << column;
      ASSERT_EQ(got.background, kSgrBackground[want.background]) << row << "," << column;
    }
  }
  EXPECT_EQ(terminal.row(), screen.cursor_row());
  EXPECT_EQ(terminal.column(), screen.cursor_column());
  // The shell continues in its own colours.
  EXPECT_EQ(terminal.foreground(), 0);
  EXPECT_EQ(terminal.background(), 0);
}

TEST(TerminalDisplayTest, FinalDrawShowsEveryByteInEveryColourWhereTheConsoleHasIt) {
  Console screen;
  screen.clear_screen();
  // Rows 1 to 16: every foreground, each on a background; rows 18 to 21:
  // all 256 bytes, control bytes included.
  for (int fg = 0; fg < 16; ++fg) {
    screen.set_colour(fg, fg % 8);
    screen.move_cursor(fg + 1, 2 * fg + 1);
    screen.show_message("colour " + std::to_string(fg));
  }
  screen.set_colour(14, 1);
  // Four rows of 64 bytes from column 9 on: byte 0 starts row 18, 64 row 19, 128 row 20 and 192
  // row 21.
  for (int b = 0; b < 256; b += 64) {
    std::string bytes;
    for (int k = b; k < b + 64; ++k) bytes += static_cast<char>(k);
    screen.move_cursor(18 + b / 64, 9);
    screen.show_message(bytes);
  }
  // The ending expected below, the cursor at row 20 and column 1, depends on where this message
  // leaves it. If its place in the catalogue changes, this test and the one without colours must
  // follow.
  show(screen, Message::before_copy);

  CapturedOutput output;
  TerminalDisplay display(output.handle());
  screen.attach(&display);
  screen.finish();
  const std::string bytes = output.contents();
  expect_terminal_shows(VirtualTerminal(bytes), screen);
  EXPECT_TRUE(bytes.ends_with("\x1b[20;1H\x1b[0m"));
}

// A console on which clear_screen was not called must still draw its untouched cells as blanks, in
// valid palette colours.
TEST(TerminalDisplayTest, ConsoleNeverClearedShowsBlanks) {
  Console screen;
  screen.move_cursor(3, 5);
  screen.show_message("x");
  CapturedOutput output;
  TerminalDisplay display(output.handle());
  display.finish(screen);
  const VirtualTerminal terminal(output.contents());
  expect_terminal_shows(terminal, screen);
  EXPECT_EQ(terminal.cell(3, 4).glyph, U' ');
  EXPECT_EQ(terminal.cell(3, 5).glyph, U'x');
}

TEST(TerminalDisplayTest, EscapeSequenceInAMessageShowsAsTextAndChangesNoColour) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(9, 50);
  screen.show_message("\x1b[31mRED\x1b[2J\x07");
  CapturedOutput output;
  TerminalDisplay display(output.handle());
  display.finish(screen);
  const std::string bytes = output.contents();
  // The whole text has one colour, so no SGR sequence splits it and it can be searched for in one
  // piece.
  EXPECT_NE(bytes.find("←[31mRED←[2J•"), std::string::npos);
  EXPECT_EQ(occurrences(bytes, "\x1b[2J"), 1u);  // only the display's own first clear
  const VirtualTerminal terminal(bytes);
  expect_terminal_shows(terminal, screen);
  // The ESC takes column 50 and "[31m" columns 51 to 54, so the R stands at 55. Its colour is
  // still 37, not the 31 that the text names.
  EXPECT_EQ(terminal.cell(9, 55).glyph, U'R');
  EXPECT_EQ(terminal.cell(9, 55).foreground, 37);
}

TEST(TerminalDisplayTest, OnlyTheFirstDrawClearsTheTerminal) {
  Console screen;
  screen.clear_screen();
  CapturedOutput output;
  // With an interval of 0 no call is throttled, so the stream holds three draws, and only one
  // clear may be among them.
  TerminalDisplay display(output.handle(), std::chrono::milliseconds(0));
  screen.attach(&display);
  screen.present();
  screen.present();
  screen.finish();
  const std::string bytes = output.contents();
  EXPECT_TRUE(bytes.starts_with("\x1b[0m\x1b[2J"));
  EXPECT_EQ(VirtualTerminal(bytes).clears(), 1);
}

// An interval of one hour cannot run out during the test, so the second present must be skipped;
// the first draws because nothing has been drawn yet. An interval of 0 shows the opposite case.
TEST(TerminalDisplayTest, PresentDrawsAtMostOncePerIntervalAndFinishAlwaysDraws) {
  Console screen;
  screen.clear_screen();
  screen.show_message("MARKER");
  {
    CapturedOutput output;
    TerminalDisplay display(output.handle(), std::chrono::hours(1));
    screen.attach(&display);
    screen.present();
    screen.present();
    EXPECT_EQ(occurrences(output.contents(), "MARKER"), 1u);
    screen.finish();
    EXPECT_EQ(occurrences(output.contents(), "MARKER"), 2u);
  }
  {
    CapturedOutput output;
    TerminalDisplay display(output.handle(), std::chrono::milliseconds(0));
    screen.attach(&display);
    screen.present();
    screen.present();
    EXPECT_EQ(occurrences(output.contents(), "MARKER"), 2u);
  }
  // Detaches the display that ended with the block above, so that nothing can be presented to it
  // any more.
  screen.attach(nullptr);
}

TEST(TerminalDisplayTest, ChangeSkippedByTheThrottleIsInTheFinalDraw) {
  Console screen;
  screen.clear_screen();
  CapturedOutput output;
  TerminalDisplay display(output.handle(), std::chrono::hours(1));
  screen.attach(&display);
  screen.show_message("ONE");
  screen.present();
  // TWO is written over ONE after the only throttled draw, so the final draw must replace text
  // that the terminal already shows.
  screen.move_cursor(1, 1);
  screen.show_message("TWO");
  screen.present();
  EXPECT_EQ(occurrences(output.contents(), "TWO"), 0u);
  screen.finish();
  expect_terminal_shows(VirtualTerminal(output.contents()), screen);
}

TEST(TerminalDisplayTest, PresentNowDrawsWithinTheInterval) {
  Console screen;
  screen.clear_screen();
  CapturedOutput output;
  TerminalDisplay display(output.handle(), std::chrono::hours(1));
  screen.attach(&display);
  screen.present();
  screen.show_message("TITLE");
  screen.present();
  EXPECT_EQ(occurrences(output.contents(), "TITLE"), 0u);
  // The draw takes the console as it stands, so it brings the title that the throttled present
  // left out.
  screen.present_now();
  EXPECT_EQ(occurrences(output.contents(), "TITLE"), 1u);
  screen.attach(nullptr);
}

// NO_COLOR: the same cells, the clear and the cursor's moves, and not one
// SGR sequence, not even a reset.
TEST(TerminalDisplayTest, WithoutColoursNoSgrSequenceIsSent) {
  Console screen;
  screen.clear_screen();
  for (int fg = 0; fg < 16; ++fg) {
    screen.set_colour(fg, fg % 8);
    screen.move_cursor(fg + 1, 2 * fg + 1);
    screen.show_message("colour " + std::to_string(fg));
  }
  show(screen, Message::before_copy);
  CapturedOutput output;
  TerminalDisplay display(output.handle(), std::chrono::milliseconds(0), Colours::none);
  screen.attach(&display);
  screen.present();
  screen.finish();
  screen.attach(nullptr);
  const std::string bytes = output.contents();
  // Finds the final byte of each sequence as the first one after "\x1b[" that is neither a digit
  // nor a semicolon: for "\x1b[20;1H" it is H. An m there would be an SGR sequence.
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(bytes[end], 'm') << "an SGR sequence at byte " << at;
  }
  const VirtualTerminal terminal(bytes);
  // The cells are compared here rather than by expect_terminal_shows, which demands the palette's
  // colours; without SGR each cell must keep the terminal's default, 0.
  EXPECT_TRUE(terminal.errors().empty()) << terminal.errors().front();
  EXPECT_EQ(terminal.clears(), 1);
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int column = 1; column <= Console::kColumns; ++column) {
      ASSERT_EQ(terminal.cell(row, column).glyph,
                testing::utf8_code_point(cp437_glyph(screen.cell(row, column).byte)))
          << row << "," << column;
      ASSERT_EQ(terminal.cell(row, column).foreground, 0) << row << "," << column;
    }
  }
  EXPECT_EQ(terminal.row(), 20);
  EXPECT_EQ(terminal.column(), 1);
}

TEST(ScreenOutputTest, DrawnOnlyOnATerminalWhereTheScreenFits) {
  struct Case {
    const char* name;
    bool terminal;
    platform::WindowSize window;
    bool drawn;
  };
  // Window sizes are given as rows, then columns. Only 0 by 0 counts as unknown: with 0 rows and
  // 80 columns the size is taken as it is, and 0 is less than 25.
  const Case cases[] = {
      {"80 by 25", true, {25, 80}, true},
      {"larger", true, {50, 200}, true},
      {"size unknown (0 by 0)", true, {0, 0}, true},
      {"one column short", true, {25, 79}, false},
      {"one row short", true, {24, 80}, false},
      {"60 by 20", true, {20, 60}, false},
      {"rows unknown, columns known", true, {0, 80}, false},
      {"no terminal (or TERM dumb)", false, {25, 80}, false},
      {"no terminal, no size", false, {0, 0}, false},
  };
  for (const Case& c : cases) {
    OutputFacts facts;
    facts.terminal = c.terminal;
    facts.window = c.window;
    EXPECT_EQ(status_screen_drawn(facts), c.drawn) << c.name;
  }
}

TEST(ScreenOutputTest, NoColorSetAndNotEmptyTurnsColoursOff) {
  // The value is not interpreted: "0" and "no" turn colours off just as "1" does.
  const std::pair<std::optional<std::string>, Colours> cases[] = {
      {std::nullopt, Colours::shown}, {"", Colours::shown},  {"1", Colours::none},
      {"0", Colours::none},           {"no", Colours::none},
  };
  for (const auto& [value, colours] : cases) {
    OutputFacts facts;
    facts.terminal = true;
    facts.no_color = value;
    EXPECT_EQ(colours_of(facts), colours) << (value ? "\"" + *value + "\"" : "not set");
  }
}

// A descriptor that takes only part of a write at a time must still get
// every byte, in order.
TEST(TerminalDisplayTest, SlowNonBlockingReaderGetsTheWholeDraw) {
  Console screen;
  screen.clear_screen();
  for (int row = 1; row <= Console::kRows; ++row) {
    screen.set_colour(row % 16, row % 8);
    // These bytes are the CP437 shades, three bytes each in UTF-8, so the 2000 cells alone make
    // 6000 bytes, more than the 4096 asked for the pipe.
    screen.show_message(std::string(80, static_cast<char>(0xB0 + row % 3)));
  }
  // The same console drawn into a file, which takes the draw without a slow reader, gives the
  // bytes to expect.
  CapturedOutput reference;
  TerminalDisplay(reference.handle()).finish(screen);

  Pipe pipe(4096);  // smaller than one draw, where allowed
  // Only the reader thread touches this until join(); the comparison comes after it, so no lock is
  // needed.
  std::string received;
  std::thread reader([&] {
    char buffer[512];
    for (;;) {
      const long got = pipe.read_some(buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      // The pause lets the writer get ahead and fill the pipe, so that it meets partial or refused
      // writes.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  TerminalDisplay(pipe.writer()).finish(screen);
  // The reader ends only when the pipe reports its end, so the writing end must be closed before
  // join(), or the join would wait for ever.
  pipe.close_writer();
  reader.join();
  pipe.close_reader();
  EXPECT_EQ(received, reference.contents());
}

TEST(DisplayTest, ClosedOutputIsIgnored) {
#ifndef _WIN32
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Ignored,
  // it leaves the write to fail with an error that the display can return. The previous handler is
  // put back at the end, for the tests that follow.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
#endif
  Pipe pipe;
  pipe.close_reader();
  Console screen;
  screen.clear_screen();
  screen.show_message("gone");
  TerminalDisplay terminal(pipe.writer());
  SnapshotDisplay snapshot(pipe.writer());
  EXPECT_NO_THROW(terminal.present(screen));
  EXPECT_NO_THROW(terminal.finish(screen));
  EXPECT_NO_THROW(snapshot.finish(screen));
  pipe.close_writer();
  // A default-made handle, taken from no file or pipe, must not make finish() throw either.
  TerminalDisplay no_descriptor(platform::Handle{});
  EXPECT_NO_THROW(no_descriptor.finish(screen));
#ifndef _WIN32
  std::signal(SIGPIPE, previous);
#endif
}

TEST(SnapshotTest, ScreenWithoutAnythingShownPrintsNothing) {
  Console never_cleared;
  EXPECT_EQ(snapshot_text(never_cleared), "");
  Console cleared;
  cleared.clear_screen();
  EXPECT_EQ(snapshot_text(cleared), "");
  cleared.move_cursor(25, 1);
  // The length is given because a string made from a plain literal would stop at the first zero
  // byte. Row 25 then holds only zero bytes and spaces, which count as blank, so the line ends
  // kept for the rows above are dropped too.
  cleared.show_message(std::string("\0\0  ", 4));
  EXPECT_EQ(snapshot_text(cleared), "");
}

// Rows 1 and 3 are blank but come before text, so each gives an empty line; row 7 holds only
// spaces and gives none. In row 4 the zero byte between x and y prints as a space, while those
// after y are trimmed.
TEST(SnapshotTest, RowsEndAtTheirLastNonBlankCellAndAtTheLastNonBlankRow) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(2, 3);
  screen.show_message("ab  ");
  screen.move_cursor(4, 1);
  screen.show_message(std::string("x\0y\0\0", 5));
  // This message lands on row 5, below the one before it. Its last byte, 0xFF, shows as a no-break
  // space but is not among the bytes trimmed as blank, so it stays at the row's end.
  screen.show_message("\xc4\x01\x1b\xff");
  screen.move_cursor(7, 1);
  screen.show_message("    ");
  EXPECT_EQ(snapshot_text(screen), "\n  ab\n\nx y\n─☺←\u00A0\n");
}

TEST(SnapshotTest, NeverWrittenCellsShowAsBlanks) {
  Console screen;
  screen.move_cursor(2, 79);
  // Only columns 79 and 80 are left on the row, so "en" is shown and the d appears neither there
  // nor on row 3.
  screen.show_message("end");
  EXPECT_EQ(snapshot_text(screen), "\n" + std::string(78, ' ') + "en\n");
}

TEST(SnapshotTest, SnapshotDisplayWritesTheFinalScreenOnceAtTheEnd) {
  Console screen;
  screen.clear_screen();
  CapturedOutput output;
  SnapshotDisplay display(output.handle());
  screen.attach(&display);
  show(screen, Message::analyzing);
  screen.present();
  EXPECT_EQ(output.contents(), "");
  show(screen, Message::analyzing_wait);
  screen.finish();
  // The second call must add nothing: the display remembers that it has written.
  screen.finish();
  // Eleven empty lines put the text on row 12. With the space that begins the literal, 24 blanks
  // come before the A, which stands in column 25.
  EXPECT_EQ(output.contents(), std::string(11, '\n') + std::string(23, ' ') +
                                   " Analyzing file listing,  Please wait...\n");
}

}  // namespace
}  // namespace quillory
