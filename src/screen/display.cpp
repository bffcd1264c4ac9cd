#include "screen/display.h"

#include <string_view>

#include "screen/console.h"
#include "screen/cp437.h"

namespace quillory {
namespace {

// The PC palette numbers its colours blue-green-red (1 blue, 4 red), the
// terminal's SGR colours red-green-blue (1 red, 4 blue).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int sgr_foreground(int pc) { return (pc < 8 ? 30 : 90) + kAnsiOfPc[pc & 7]; }
int sgr_background(int pc) { return 40 + kAnsiOfPc[pc & 7]; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_cursor(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

// Writes everything unless the stream refuses it for good (a closed pipe, a
// hung-up terminal, a full disk).
platform::Error show_bytes(platform::Handle output, std::string_view bytes) {
  return platform::write_all(output, bytes);
}

// The whole screen, ending with the colours reset and the cursor where the
// console's stands.
std::string screen_sequence(const Console& console, bool first) {
  std::string out;
  out.reserve(Console::kRows * (Console::kColumns * 2 + 16) + 64);
  // The first draw starts from a clear terminal, so nothing of what the
  // terminal showed before stands among the cells.
  if (first) out += "\x1b[0m\x1b[2J";
  int foreground = -1;
  int background = -1;
  for (int row = 1; row <= Console::kRows; ++row) {
    // Every row is placed on its own, so a row never depends on how the
    // terminal wraps at its right edge.
    append_cursor(out, row, 1);
    for (int column = 1; column <= Console::kColumns; ++column) {
      const Cell& cell = console.cell(row, column);
      if (cell.foreground != foreground || cell.background != background) {
        foreground = cell.foreground;
        background = cell.background;
        out += "\x1b[0;";
        append_number(out, sgr_foreground(foreground));
        out += ';';
        append_number(out, sgr_background(background));
        out += 'm';
      }
      out += cp437_glyph(cell.byte);
    }
  }
  append_cursor(out, console.cursor_row(), console.cursor_column());
  out += "\x1b[0m";
  return out;
}

}  // namespace

TerminalDisplay::TerminalDisplay(platform::Handle output, std::chrono::milliseconds interval)
    : output_(output), interval_(interval) {}

void TerminalDisplay::present(const Console& console) {
  if (drawn_ && std::chrono::steady_clock::now() - last_draw_ < interval_) return;
  // The screen while the run goes on is only for a person watching:
  // losing it must not end the run.
  (void)draw(console);
}

platform::Error TerminalDisplay::finish(const Console& console) {
  try {
    return draw(console);
  } catch (...) {
    // Out of memory while building the sequence: the run's outcome must
    // not depend on that.
    return {};
  }
}

platform::Error TerminalDisplay::draw(const Console& console) {
  const platform::Error error = show_bytes(output_, screen_sequence(console, !drawn_));
  drawn_ = true;
  last_draw_ = std::chrono::steady_clock::now();
  return error;
}

platform::Error SnapshotDisplay::finish(const Console& console) {
  if (written_) return {};
  written_ = true;
  try {
    return show_bytes(output_, snapshot_text(console));
  } catch (...) {
    // As for the terminal.
    return {};
  }
}

std::string snapshot_text(const Console& console) {
  auto blank = [](unsigned char byte) { return byte == ' ' || byte == 0x00; };
  std::string out;
  std::string pending;  // rows of blanks not yet known to precede a non-blank one
  for (int row = 1; row <= Console::kRows; ++row) {
    const std::string bytes = console.row_bytes(row);
    std::size_t end = bytes.size();
    while (end > 0 && blank(static_cast<unsigned char>(bytes[end - 1]))) --end;
    if (end == 0) {
      pending += '\n';
      continue;
    }
    out += pending;
    pending.clear();
    for (std::size_t i = 0; i < end; ++i) out += cp437_glyph(static_cast<unsigned char>(bytes[i]));
    out += '\n';
  }
  return out;
}

}  // namespace quillory
