// The status screen as a model: 25 rows by 80 columns of cells, each a code
// page 437 byte and a colour pair, with a cursor and the current colours.
// Stages change the model; a Display shows it to a person (see display.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quillory {

class Display;

struct Cell {
  // 0x00 until the cell is first written or cleared.
  unsigned char byte = 0;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // Every cell becomes a blank in the current colours; the cursor goes to
  // row 1, column 1.
  void clear_screen();
  // Later characters are written in these colours (foreground 0 to 15,
  // background 0 to 7); nothing on the screen changes. Only the low four
  // (foreground) and three (background) bits are kept.
  void set_colour(int foreground, int background);
  // Rows 1 to 25, columns 1 to 80; a position outside the screen is taken
  // to its nearest edge.
  void move_cursor(int row, int column);
  // Writes the bytes (any of 0x00 to 0xFF) from the cursor rightwards in the
  // current colours (a byte past column 80 is not shown and nothing wraps),
  // then moves the cursor to column 1 of the next row. Cells the text does
  // not cover are left as they are. The screen never scrolls: after a
  // message on row 25 the cursor goes to column 1 of row 25.
  void show_message(std::string_view text);
  // show_message of the printed form of the number (a blank, its text, a
  // blank).
  void show_number(float value);

  // A position outside the screen is a fault of the caller: the process
  // ends (programmer_error).
  const Cell& cell(int row, int column) const;
  // The 80 bytes of a row (0x00 for a cell never written).
  std::string row_bytes(int row) const;
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // The display that shows this console, or none (the default).
  void attach(Display* display) { display_ = display; }
  // Gives the display a chance to show the latest state; it may skip a
  // redraw when the last one was very recent.
  void present();
  // Shows the latest state at once (the title, a stage that may wait long).
  void present_now();
  // Shows the final state exactly, at every end of the run; the error of
  // the display's final write, if it failed (none without a display).
  platform::Error finish();

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  Display* display_ = nullptr;
};

}  // namespace quillory
