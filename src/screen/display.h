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
#pragma once

#include <chrono>
#include <string>

#include "platform/file_system.h"

namespace quillory {

class Console;

class Display {
 public:
  virtual ~Display() = default;
  // The console changed; show it if it is time to.
  virtual void present(const Console& console) = 0;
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
// colours (PC 1 blue is SGR 34, PC 4 red is SGR 31). Write failures of the
// draws while the run goes on are ignored; finish() never throws, and
// returns the error of its own draw.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(platform::Handle output,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(50));
  // Draws unless the last draw was less than `interval` ago.
  void present(const Console& console) override;
  // Always draws.
  platform::Error finish(const Console& console) override;

 private:
  platform::Error draw(const Console& console);
  platform::Handle output_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
};

class SnapshotDisplay : public Display {
 public:
  explicit SnapshotDisplay(platform::Handle output) : output_(output) {}
  void present(const Console&) override {}
  // Writes the snapshot; a second call writes nothing.
  platform::Error finish(const Console& console) override;

 private:
  platform::Handle output_;
  bool written_ = false;
};

// The final screen as SnapshotDisplay writes it.
std::string snapshot_text(const Console& console);

}  // namespace quillory
