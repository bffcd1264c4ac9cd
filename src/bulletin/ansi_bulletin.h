// The ANSI bulletin: the top-60 table in colour, for callers with an ANSI
// terminal. Two screen pages, rows 1 to 30 and rows 31 to 60, drawn on
// screen rows 2 to 19 with absolute cursor positioning and select graphic
// rendition (ECMA-48), the same grid geometry as the monochrome bulletin.
// Page 1 ends with the board's "@PAUSE@" and "@CLS@", page 2 with the SysOp
// line and "@PAUSE@"; page 2 relies on the board's "@CLS@" and does not clear
// the screen itself. 35 lines, each ended by CR LF; no line is ever broken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bulletin/bulletin_file.h"
#include "bulletin/grid.h"

namespace quillory {

// The bytes of every ANSI bulletin besides the board's name and the date,
// each of which it prints twice (once on each page): the grids, the control
// sequences, the fixed texts and the product's name with its version (3648
// for version 3.1).
inline constexpr std::size_t kAnsiBulletinFixedBytes = 3629 + grid::kProductName.size();
constexpr std::size_t ansi_bulletin_size(std::string_view bbs_name, std::string_view since_date) {
  return kAnsiBulletinFixedBytes + 2 * (bbs_name.size() + since_date.size());
}

// The bulletin's bytes; the inputs are printed as mono_bulletin_text prints
// them.
std::string ansi_bulletin_text(std::string_view bbs_name, std::string_view since_date,
                               const grid::TopTable& top_60, std::string_view sysop_name);

// Prepares the bulletin of those inputs for `place` (see PreparedBulletin):
// put_in_place puts it there. Throws Failure when the bulletin cannot be
// written; the previous bulletin is then left as it was.
[[nodiscard]] PreparedBulletin prepare_ansi_bulletin(BulletinPlace place, std::string_view bbs_name,
                                                     std::string_view since_date,
                                                     const grid::TopTable& top_60,
                                                     std::string_view sysop_name);

}  // namespace quillory
