// The monochrome bulletin: the top-60 table as a code page 437 text file for
// callers without a colour terminal. Two boxed grids of 30 entries under a
// title line naming the board and the "Since" date, then the SysOp line and
// the board's "@PAUSE@". 34 lines, each ended by CR LF; no other control
// byte, no end-of-file mark, and no line is ever broken, however long the
// board's name makes the title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bulletin/bulletin_file.h"
#include "bulletin/grid.h"

namespace quillory {

// The bytes of every monochrome bulletin besides the board's name and the
// date, each of which it prints once: the grids, the fixed texts and the
// product's name with its version (2329 for version 3.1).
inline constexpr std::size_t kMonoBulletinFixedBytes = 2310 + grid::kProductName.size();
constexpr std::size_t mono_bulletin_size(std::string_view bbs_name, std::string_view since_date) {
  return kMonoBulletinFixedBytes + bbs_name.size() + since_date.size();
}

// The bulletin's bytes. `bbs_name` is printed unchanged and `since_date` as
// printed_since_date() gives it (scan/recorded_name.h), whatever their
// length; every field of `top_60` rows 1 to 60 with all its bytes;
// `sysop_name` in the footer's SysOp field (grid::sysop_field).
std::string mono_bulletin_text(std::string_view bbs_name, std::string_view since_date,
                               const grid::TopTable& top_60, std::string_view sysop_name);

// Prepares the bulletin of those inputs for `place` (see PreparedBulletin):
// put_in_place puts it there. Throws Failure when the bulletin cannot be
// written; the previous bulletin is then left as it was.
[[nodiscard]] PreparedBulletin prepare_mono_bulletin(BulletinPlace place, std::string_view bbs_name,
                                                     std::string_view since_date,
                                                     const grid::TopTable& top_60,
                                                     std::string_view sysop_name);

}  // namespace quillory
