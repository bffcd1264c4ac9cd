// The pieces both bulletins are made of, as data: the box lines of the two
// grids, the bar, the heading cell, the geometry of an entry cell, the fixed
// texts of the title and footer lines, the board's display codes, and the
// ECMA-48 control sequences of the colour bulletin. The monochrome and the
// ANSI writer take every byte they print from here, so the two always draw
// the same grid.
//
// Bytes 0x80 and above are code page 437 (single-line box drawing).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "quillory/version.h"
#include "records/fixed_field.h"
#include "tally/ranking.h"

namespace quillory::grid {

// Rows 1 to 60 of the top-60 table (row 0 unused), as the ranking makes it.
using TopTable = quillory::TopTable;

// --- Geometry -------------------------------------------------------------

inline constexpr std::size_t kCellWidth = 24;
inline constexpr std::size_t kCellsPerLine = 3;
// A grid shows 30 rows of the table, column by column: its grid line for
// row k shows rows k, k + 10 and k + 20.
inline constexpr int kLinesPerGrid = 10;
inline constexpr int kRowsPerGrid = kLinesPerGrid * static_cast<int>(kCellsPerLine);
// Two grids: rows 1 to 30 and rows 31 to 60.
inline constexpr int kGridCount = 2;
static_assert(kGridCount * kRowsPerGrid == kBulletinRows);

// An entry cell: one blank, the 18-character name, the 5-character count.
inline constexpr std::size_t kNameWidth = 18;
inline constexpr std::size_t kCountWidth = 5;
static_assert(1 + kNameWidth + kCountWidth == kCellWidth);

// --- Box pieces -----------------------------------------------------------

inline constexpr char kBar = '\xB3';
inline constexpr char kHorizontal = '\xC4';
inline constexpr std::size_t kBoxWidth = kCellsPerLine * kCellWidth + kCellsPerLine + 1;  // 76

// A box line: its left edge, 24 horizontals, a divider, 24 horizontals, a
// divider, 24 horizontals, its right edge.
constexpr std::array<char, kBoxWidth> box_line(char left, char divider, char right) {
  std::array<char, kBoxWidth> line{};
  for (char& c : line) c = kHorizontal;
  line[0] = left;
  line[1 * (kCellWidth + 1)] = divider;
  line[2 * (kCellWidth + 1)] = divider;
  line[kBoxWidth - 1] = right;
  return line;
}

inline constexpr std::array<char, kBoxWidth> kBoxTopBytes = box_line('\xDA', '\xC2', '\xBF');
inline constexpr std::array<char, kBoxWidth> kBoxMiddleBytes = box_line('\xC3', '\xC5', '\xB4');
inline constexpr std::array<char, kBoxWidth> kBoxBottomBytes = box_line('\xC0', '\xC1', '\xD9');

inline constexpr std::string_view kBoxTop(kBoxTopBytes.data(), kBoxWidth);
inline constexpr std::string_view kBoxMiddle(kBoxMiddleBytes.data(), kBoxWidth);
inline constexpr std::string_view kBoxBottom(kBoxBottomBytes.data(), kBoxWidth);

// The heading cell: "FILENAME" above the names, "# DL" above the counts.
inline constexpr std::string_view kHeadingCell = "   FILENAME       # DL  ";
static_assert(kHeadingCell.size() == kCellWidth);
// The colour bulletin paints the cell red and turns to white for the labels.
inline constexpr std::string_view kHeadingLead = kHeadingCell.substr(0, 3);
inline constexpr std::string_view kHeadingLabels = kHeadingCell.substr(3);

// --- Fixed texts ----------------------------------------------------------

inline constexpr std::string_view kTitleIndent = "  ";
inline constexpr std::string_view kTitlePhrase = " - Top 60 Downloaded Files Since ";
// "   Quillory (v 3.1)", with the version the build gives.
inline constexpr std::string_view kProductLead = "   Quillory (v ";
inline constexpr auto kProductNameBytes = [] {
  std::array<char, kProductLead.size() + kVersion.size() + 1> bytes{};
  auto out = std::copy(kProductLead.begin(), kProductLead.end(), bytes.begin());
  out = std::copy(kVersion.begin(), kVersion.end(), out);
  *out = ')';
  return bytes;
}();
inline constexpr std::string_view kProductName(kProductNameBytes.data(), kProductNameBytes.size());
inline constexpr std::string_view kSysopLabel = "  SysOp:";
// The blank between the label and the SysOp field.
inline constexpr std::string_view kSysopGap = " ";
// The SysOp field, the footer's last: the SysOp's name cut or filled with
// blanks to kSysopWidth bytes.
inline constexpr std::size_t kSysopWidth = 35;
inline FixedField<kSysopWidth> sysop_field(std::string_view sysop_name) {
  FixedField<kSysopWidth> field;
  field.assign(sysop_name);
  return field;
}
inline constexpr std::string_view kLineEnd = "\r\n";

// The board acts on these when it shows a bulletin; to us they are text.
inline constexpr std::string_view kPause = "@PAUSE@";
inline constexpr std::string_view kClearScreen = "@CLS@";

// --- Control sequences of the ANSI bulletin (ECMA-48) ---------------------

namespace ansi {
inline constexpr std::string_view kBackgroundBlack = "\x1B[40m";
inline constexpr std::string_view kEraseScreen = "\x1B[2J";
inline constexpr std::string_view kCursorRight = "\x1B[1C";
inline constexpr std::string_view kBoldWhite = "\x1B[1;37m";
inline constexpr std::string_view kBoldCyan = "\x1B[1;36m";
inline constexpr std::string_view kBoldYellow = "\x1B[1;33m";
inline constexpr std::string_view kBoldRed = "\x1B[1;31m";
// Resets every attribute first, so the grid starts from a known state; the
// bold it sets stays in force to the next kReset.
inline constexpr std::string_view kResetBoldBlue = "\x1B[0;1;34m";
inline constexpr std::string_view kBackgroundRed = "\x1B[41m";
inline constexpr std::string_view kWhite = "\x1B[37m";
inline constexpr std::string_view kYellow = "\x1B[33m";
inline constexpr std::string_view kBlue = "\x1B[34m";
inline constexpr std::string_view kBlueOnBlack = "\x1B[34;40m";
inline constexpr std::string_view kReset = "\x1B[0m";

// ESC "[" row "H": the cursor to column 1 of `row`, in decimal without a
// leading zero.
std::string cursor_to_row(int row);
}  // namespace ansi

}  // namespace quillory::grid
