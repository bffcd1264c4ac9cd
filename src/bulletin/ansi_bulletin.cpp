/*
 * Builds the bulletin in memory as one string of CR LF lines, then hands it to PreparedBulletin.
 * ansi_bulletin_text draws two pages through append_page, which differ in their first rank, and
 * puts the display codes and the SysOp line around them. Rows are addressed absolutely, but colour
 * and bold are terminal state that carries over from one line to the next. Reordering the appends
 * can therefore recolour later text without changing a character of it.
 */
#include "bulletin/ansi_bulletin.h"

#include <utility>

#include "bulletin/bulletin_file.h"
#include "scan/recorded_name.h"

namespace quillory {
namespace {

using namespace grid;

// Screen rows of a page.
constexpr int kTitleRow = 2;
constexpr int kBoxTopRow = 3;
constexpr int kHeadingRow = 4;
constexpr int kBoxMiddleRow = 5;
constexpr int kFirstGridRow = 6;
constexpr int kBoxBottomRow = kFirstGridRow + kLinesPerGrid;  // 16
constexpr int kSysopRow = 17;
// Page 1 pauses one row above the "@CLS@"; page 2 pauses on the last row.
constexpr int kFirstPagePauseRow = 18;
constexpr int kClearRow = 19;
constexpr int kLastPagePauseRow = 19;

void end_line(std::string& out) { out += kLineEnd; }

void start_line(std::string& out, int row) { out += ansi::cursor_to_row(row); }

// The name in yellow, the count in white, then the bar in blue, which the
// blank after it keeps.
void append_entry_cell(std::string& out, const BulletinEntry& entry) {
  out += ansi::kYellow;
  out += entry.name.text();
  out += ansi::kWhite;
  out += entry.count_text.text();
  out += ansi::kBlue;
  out += kBar;
}

// White on red, then the bar after it in blue on black.
void append_heading_cell(std::string& out) {
  out += ansi::kBackgroundRed;
  out += kHeadingLead;
  out += ansi::kWhite;
  out += kHeadingLabels;
  out += ansi::kBlueOnBlack;
  out += kBar;
}

void append_title(std::string& out, std::string_view bbs_name, std::string_view since_date) {
  start_line(out, kTitleRow);
  out += ansi::kBoldWhite;
  out += kTitleIndent;
  out += bbs_name;
  out += ansi::kBoldCyan;
  out += kTitlePhrase;
  out += ansi::kBoldYellow;
  out += since_date;
  end_line(out);
}

// Title and grid of one page: the rows first_row to first_row + 29.
void append_page(std::string& out, std::string_view bbs_name, std::string_view since_date,
                 const TopTable& top_60, int first_row) {
  append_title(out, bbs_name, since_date);

  start_line(out, kBoxTopRow);
  out += ansi::kCursorRight;
  // The reset ends the title's bold yellow. The bold set here lasts through the grid, because the
  // cells change colours without resetting; dropping it would dim the names and counts.
  out += ansi::kResetBoldBlue;
  out += kBoxTop;
  end_line(out);

  start_line(out, kHeadingRow);
  out += ' ';
  out += kBar;
  for (std::size_t cell = 0; cell < kCellsPerLine; ++cell) append_heading_cell(out);
  end_line(out);

  start_line(out, kBoxMiddleRow);
  out += ' ';
  out += kBoxMiddle;
  end_line(out);

  for (int line = 0; line < kLinesPerGrid; ++line) {
    start_line(out, kFirstGridRow + line);
    out += ' ';
    out += kBar;
    for (std::size_t cell = 0; cell < kCellsPerLine; ++cell) {
      out += ' ';
      append_entry_cell(out,
                        top_60[static_cast<std::size_t>(first_row + line) + cell * kLinesPerGrid]);
    }
    end_line(out);
  }

  start_line(out, kBoxBottomRow);
  out += ' ';
  out += kBoxBottom;
  end_line(out);
}

void append_display_code(std::string& out, int row, std::string_view code) {
  start_line(out, row);
  // Without the reset the code would show in the bold colour of whatever came before it, blue
  // after a grid or cyan after the SysOp line.
  out += ansi::kReset;
  out += code;
  end_line(out);
}

}  // namespace

std::string ansi_bulletin_text(std::string_view bbs_name, std::string_view since_date,
                               const TopTable& top_60, std::string_view sysop_name) {
  std::string out;
  out.reserve(ansi_bulletin_size(bbs_name, since_date));
  // The background comes before the erase, because many terminals fill erased cells with the
  // current background.
  out += ansi::kBackgroundBlack;
  out += ansi::kEraseScreen;
  end_line(out);

  const Text since = printed_since_date(since_date);
  append_page(out, bbs_name, since, top_60, 1);
  append_display_code(out, kFirstPagePauseRow, kPause);
  append_display_code(out, kClearRow, kClearScreen);

  append_page(out, bbs_name, since, top_60, 1 + kRowsPerGrid);
  start_line(out, kSysopRow);
  out += ansi::kBoldRed;
  out += kProductName;
  out += ansi::kBoldYellow;
  out += kSysopLabel;
  out += ansi::kBoldCyan;
  out += kSysopGap;
  // sysop_field gives the name a fixed width, which is why ansi_bulletin_size needs no SysOp name.
  out += sysop_field(sysop_name).text();
  end_line(out);
  append_display_code(out, kLastPagePauseRow, kPause);
  return out;
}

PreparedBulletin prepare_ansi_bulletin(BulletinPlace place, std::string_view bbs_name,
                                       std::string_view since_date, const TopTable& top_60,
                                       std::string_view sysop_name) {
  // The text is complete before the constructor runs, since arguments are evaluated first.
  return PreparedBulletin(std::move(place),
                          ansi_bulletin_text(bbs_name, since_date, top_60, sysop_name));
}

}  // namespace quillory
