// How the status screen reaches a person.
//
// On a terminal, TerminalDisplay draws the console with ECMA-48 sequences:
// every CP437 byte is shown as its CP437 glyph in UTF-8 (control bytes
// included, so no byte of the model ever reaches the terminal raw); redraws
// are throttled, the final one is exact, and at the end the colour
// attributes are reset without moving the cursor, which is left where the
// console's cursor stands.
//
// When standard output is not a terminal, SnapshotDisplay draws nothing
// while the program runs and at its end writes the final screen once as
// text: rows 1 to the last row holding a non-blank cell, each row's 80
// cells with trailing blanks removed, CP437 glyphs in UTF-8 (a cell never
// written and the byte 0x00 show as a blank), each row followed by LF.
//
// Which of the two a run gets is decided once, at its start, by
// screen_output (below).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/terminal.h"

namespace quillory {

class Console;

class Display {
 public:
  virtual ~Display() = default;
  // The console changed; show it if it is time to.
  virtual void present(const Console& console) = 0;
  // The console changed in a way a person must see now (the title, a
  // stage that may wait long): show it whatever the time.
  virtual void present_now(const Console& console) = 0;
  // The run ends; show the final state exactly. Returns the error of the
  // write that showed it, if the stream refused it: the final screen is the
  // run's answer, unlike the draws before it.
  virtual platform::Error finish(const Console& console) = 0;
};

// Writes to a stream (standard output in the program). Every draw
// is a full redraw of the 25 rows (the first one clears the terminal
// first), places the terminal's cursor where the console's stands and ends
// with the colours reset, so that whatever is written to the terminal
// between draws or after the run shows in its own default colours. The
// byte 0x00 shows as a blank. Colours: PC foregrounds 0-7 as SGR 30-37 and
// 8-15 as 90-97, backgrounds as 40-47, each in the terminal's order of
// colours (PC 1 blue is SGR 34, PC 4 red is SGR 31). Without colours
// (Colours::none) no SGR sequence is sent at all, not even the resets: the
// cells' characters, the clear and the cursor's moves alone. Write failures
// of the draws while the run goes on are ignored; finish() never throws,
// and returns the error of its own draw.
enum class Colours { shown, none };

class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(platform::Handle output,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(50),
                           Colours colours = Colours::shown);
  // Draws unless the last draw was less than `interval` ago.
  void present(const Console& console) override;
  // Always draws.
  void present_now(const Console& console) override;
  platform::Error finish(const Console& console) override;

 private:
  platform::Error draw(const Console& console);
  platform::Handle output_;
  std::chrono::milliseconds interval_;
  Colours colours_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
};

class SnapshotDisplay : public Display {
 public:
  explicit SnapshotDisplay(platform::Handle output) : output_(output) {}
  void present(const Console&) override {}
  void present_now(const Console&) override {}
  // Writes the snapshot (to a Windows console as its text, whatever its
  // code page); a second call writes nothing.
  platform::Error finish(const Console& console) override;

 private:
  platform::Handle output_;
  bool written_ = false;
};

// The final screen as SnapshotDisplay writes it.
std::string snapshot_text(const Console& console);

// What is known of standard output before the run, from the platform.
struct OutputFacts {
  bool terminal = false;  // a terminal of a type that acts on the sequences
  platform::WindowSize window;
  std::optional<std::string> no_color;  // the environment's NO_COLOR
};

// The status screen is drawn only where it fits: on a terminal that acts on
// the sequences, in a window of at least 80 by 25 cells or of a size the
// system cannot tell (0 by 0). Anywhere else (a smaller window too, where
// rows would be cut and the title scroll away) the final screen is printed
// once, as for no terminal.
bool status_screen_drawn(const OutputFacts& facts);
// NO_COLOR set and not empty asks for no colour at all.
Colours colours_of(const OutputFacts& facts);

// The display of a run on `output`, as the two rules above decide for what
// the platform tells of it; a Windows console is prepared first
// (platform::prepare_terminal), and one that cannot be gets the snapshot.
struct ScreenOutput {
  std::unique_ptr<Display> display;
  bool drawn = false;  // on a terminal, drawn with sequences
  // What leaves the drawn screen for the shell when an interruption ends
  // the run: the colours reset (where any were set) and the cursor below
  // the screen; empty when nothing is drawn.
  std::string_view after_interruption;
};
ScreenOutput screen_output(platform::Handle output);

}  // namespace quillory
