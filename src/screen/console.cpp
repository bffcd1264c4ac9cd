#include "screen/console.h"

#include <algorithm>

#include "records/number_text.h"
#include "records/programmer_error.h"
#include "screen/display.h"

namespace quillory {

void Console::clear_screen() {
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_),
                   static_cast<std::uint8_t>(background_)};
  for (auto& row : cells_) row.fill(blank);
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void Console::set_colour(int foreground, int background) {
  // Only the palette's bits are kept, so a cell never holds a colour the
  // displays cannot map.
  foreground_ = foreground & 0x0F;
  background_ = background & 0x07;
}

void Console::move_cursor(int row, int column) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_column_ = std::clamp(column, 1, kColumns);
}

void Console::show_message(std::string_view text) {
  auto& row = cells_[static_cast<std::size_t>(cursor_row_ - 1)];
  const std::size_t first = static_cast<std::size_t>(cursor_column_ - 1);
  // The text is cut at the right edge: nothing wraps onto the next row.
  const std::size_t shown = std::min(text.size(), static_cast<std::size_t>(kColumns) - first);
  for (std::size_t i = 0; i < shown; ++i) {
    row[first + i] =
        Cell{static_cast<unsigned char>(text[i]), static_cast<std::uint8_t>(foreground_),
             static_cast<std::uint8_t>(background_)};
  }
  // The screen never scrolls: after a message on the last row the cursor
  // stays on that row.
  cursor_row_ = std::min(cursor_row_ + 1, kRows);
  cursor_column_ = 1;
}

void Console::show_number(float value) { show_message(printed_number(value)); }

const Cell& Console::cell(int row, int column) const {
  expect_contract(row >= 1 && row <= kRows && column >= 1 && column <= kColumns,
                  "Console::cell: no such cell");
  return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

std::string Console::row_bytes(int row) const {
  std::string bytes;
  bytes.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column)
    bytes += static_cast<char>(cell(row, column).byte);
  return bytes;
}

void Console::present() {
  if (display_) display_->present(*this);
}

void Console::present_now() {
  if (display_) display_->present_now(*this);
}

platform::Error Console::finish() { return display_ ? display_->finish(*this) : platform::Error{}; }

}  // namespace quillory
