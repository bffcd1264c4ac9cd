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

// The whole screen, ending with the colours reset (when they are shown) and
// the cursor where the console's stands.
std::string screen_sequence(const Console& console, bool first, Colours colours) {
  const bool coloured = colours == Colours::shown;
  std::string out;
  out.reserve(Console::kRows * (Console::kColumns * 2 + 16) + 64);
  // The first draw starts from a clear terminal, so nothing of what the
  // terminal showed before stands among the cells.
  if (first) out += coloured ? "\x1b[0m\x1b[2J" : "\x1b[2J";
  int foreground = -1;
  int background = -1;
  for (int row = 1; row <= Console::kRows; ++row) {
    // Every row is placed on its own, so a row never depends on how the
    // terminal wraps at its right edge.
    append_cursor(out, row, 1);
    for (int column = 1; column <= Console::kColumns; ++column) {
      const Cell& cell = console.cell(row, column);
      if (coloured && (cell.foreground != foreground || cell.background != background)) {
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
  if (coloured) out += "\x1b[0m";
  return out;
}

}  // namespace

TerminalDisplay::TerminalDisplay(platform::Handle output, std::chrono::milliseconds interval,
                                 Colours colours)
    : output_(output), interval_(interval), colours_(colours) {}

void TerminalDisplay::present(const Console& console) {
  if (drawn_ && std::chrono::steady_clock::now() - last_draw_ < interval_) return;
  // The screen while the run goes on is only for a person watching:
  // losing it must not end the run.
  (void)draw(console);
}

void TerminalDisplay::present_now(const Console& console) {
  // As present: only for a person watching.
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
  const platform::Error error = show_bytes(output_, screen_sequence(console, !drawn_, colours_));
  drawn_ = true;
  last_draw_ = std::chrono::steady_clock::now();
  return error;
}

platform::Error SnapshotDisplay::finish(const Console& console) {
  if (written_) return {};
  written_ = true;
  try {
    // On a Windows console (a window too small for the screen), as text.
    return platform::write_message(output_, snapshot_text(console));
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

bool status_screen_drawn(const OutputFacts& facts) {
  if (!facts.terminal) return false;
  const platform::WindowSize window = facts.window;
  if (window.rows == 0 && window.columns == 0) return true;  // not known
  return window.rows >= Console::kRows && window.columns >= Console::kColumns;
}

Colours colours_of(const OutputFacts& facts) {
  return facts.no_color && !facts.no_color->empty() ? Colours::none : Colours::shown;
}

ScreenOutput screen_output(platform::Handle output) {
  OutputFacts facts;
  facts.terminal = platform::is_terminal(output) && platform::terminal_acts_on_sequences(output);
  if (facts.terminal) facts.window = platform::window_size(output);
  facts.no_color = platform::environment_value("NO_COLOR");
  ScreenOutput screen;
  if (status_screen_drawn(facts) && platform::prepare_terminal(output)) {
    const Colours colours = colours_of(facts);
    screen.display =
        std::make_unique<TerminalDisplay>(output, std::chrono::milliseconds(50), colours);
    screen.drawn = true;
    screen.after_interruption = colours == Colours::shown ? "\x1b[0m\x1b[21;1H" : "\x1b[21;1H";
  } else {
    screen.display = std::make_unique<SnapshotDisplay>(output);
  }
  return screen;
}

}  // namespace quillory
