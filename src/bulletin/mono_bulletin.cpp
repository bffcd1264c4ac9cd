/*
 * Builds the bulletin by appending to one string from top to bottom, so the order of the calls is
 * the layout. mono_bulletin_text writes the title, has append_grid draw each box from its own
 * first row, then adds the footer; prepare_mono_bulletin joins that text to the place it is meant
 * for. The helpers keep no state besides the string passed to them.
 */
#include "bulletin/mono_bulletin.h"

#include <utility>

#include "bulletin/bulletin_file.h"
#include "scan/recorded_name.h"

namespace quillory {
namespace {

using namespace grid;

void end_line(std::string& out) { out += kLineEnd; }

void append_entry_cell(std::string& out, const BulletinEntry& entry) {
  out += ' ';
  out += entry.name.text();
  out += entry.count_text.text();
}

void append_heading_line(std::string& out) {
  out += ' ';
  out += kBar;
  for (std::size_t cell = 0; cell < kCellsPerLine; ++cell) {
    out += kHeadingCell;
    out += kBar;
  }
  end_line(out);
}

// One boxed grid: the rows first_row to first_row + 29, column by column.
void append_grid(std::string& out, const TopTable& top_60, int first_row) {
  out += ' ';
  out += kBoxTop;
  end_line(out);
  append_heading_line(out);
  out += ' ';
  out += kBoxMiddle;
  end_line(out);
  for (int k = first_row; k < first_row + kLinesPerGrid; ++k) {
    out += ' ';
    out += kBar;
    for (std::size_t cell = 0; cell < kCellsPerLine; ++cell) {
      // Each step to the right goes ten rows down the ranking: with first_row 31, the line for k =
      // 31 shows rows 31, 41 and 51. The rows count from 1, so index 0 is not read here.
      append_entry_cell(out, top_60[static_cast<std::size_t>(k) + cell * kLinesPerGrid]);
      out += kBar;
    }
    end_line(out);
  }
  out += ' ';
  out += kBoxBottom;
  end_line(out);
}

}  // namespace

std::string mono_bulletin_text(std::string_view bbs_name, std::string_view since_date,
                               const TopTable& top_60, std::string_view sysop_name) {
  std::string out;
  out.reserve(mono_bulletin_size(bbs_name, since_date));
  out += kTitleIndent;
  out += bbs_name;
  out += kTitlePhrase;
  out += printed_since_date(since_date);
  end_line(out);
  for (int g = 0; g < kGridCount; ++g) {
    // The empty line stands between the grids only; the second grid then starts at row 1 + 1 * 30
    // = 31.
    if (g > 0) end_line(out);
    append_grid(out, top_60, 1 + g * kRowsPerGrid);
  }
  out += kProductName;
  out += kSysopLabel;
  out += kSysopGap;
  out += sysop_field(sysop_name).text();
  end_line(out);
  end_line(out);
  out += kPause;
  end_line(out);
  end_line(out);
  return out;
}

PreparedBulletin prepare_mono_bulletin(BulletinPlace place, std::string_view bbs_name,
                                       std::string_view since_date, const TopTable& top_60,
                                       std::string_view sysop_name) {
  return PreparedBulletin(std::move(place),
                          mono_bulletin_text(bbs_name, since_date, top_60, sysop_name));
}

}  // namespace quillory
