#include "scan/name_extraction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "records/text.h"

namespace quillory {
namespace {

constexpr int kWindow = 14;

struct Offset {
  int dot_limit;
  bool appended;
};

// Indexed by the window's offset, 1 to 14.
// clang-format off
constexpr std::array<Offset, kWindow + 1> kOffsets = {{
    {0, false},                                                                  // unused
    {3, true}, {3, true}, {3, true}, {3, true}, {3, true}, {3, true},             // 1 to 6
    {2, true}, {2, true}, {2, true}, {2, true}, {2, true}, {2, true}, {2, true},  // 7 to 13
    {2, false},                                                                  // 14
}};
// clang-format on

// The offsets that gather are 1 to this one; the ones after it only count.
constexpr int last_gathering_offset() {
  int last = 0;
  for (int k = 1; k <= kWindow; ++k) {
    if (kOffsets[static_cast<std::size_t>(k)].appended) last = k;
  }
  return last;
}
constexpr int kLastGathered = last_gathering_offset();

}  // namespace

std::optional<std::string_view> extract_download_name(ExtractionState& state, const LogItem& item) {
  ItemCells& cells = state.item_chars;
  cells.overwrite(item.head_data(), item.head().size());
  const std::uint64_t colons = cells.colons();
  if (colons == 0) return std::nullopt;
  const std::uint64_t dots = cells.dots();

  Text& gathered = state.name_accumulator;
  // A count of dots; it never exceeds 50 * 14, so a plain int holds exactly
  // what the single-precision count would.
  int dot_count = 0;
  for (std::uint64_t open = colons; open != 0; open &= open - 1) {
    const int i = __builtin_ctzll(open);  // the ":" of this window
    const int reach = std::min(kWindow, ItemCells::kCount - i);
    // The window gathers every cell it passes but those after the last
    // gathering offset, up to the dot that reaches its limit: find that dot
    // first, then gather the cells before it in one piece.
    int stop = 0;
    std::uint64_t window_dots = (dots >> (i + 1)) & ((std::uint64_t{1} << reach) - 1);
    for (; window_dots != 0 && stop == 0; window_dots &= window_dots - 1) {
      const int k = __builtin_ctzll(window_dots) + 1;
      if (++dot_count == kOffsets[static_cast<std::size_t>(k)].dot_limit) stop = k;
    }
    const int gathered_to = stop != 0 ? stop - 1 : std::min(reach, kLastGathered);
    if (stop != 0 && gathered.empty()) {
      // The usual case: the first window that gathers anything stops; the
      // name is the cells it passed, which are the item's own bytes when
      // they lie within it.
      const char* const passed = static_cast<std::size_t>(i + gathered_to) <= item.head().size()
                                     ? item.head_data() + i
                                     : cells.from(i + 1);
      return trim_left(trim_right(std::string_view(passed, static_cast<std::size_t>(gathered_to))));
    }
    gathered.append(cells.from(i + 1), static_cast<std::size_t>(gathered_to));
    if (stop != 0) return trim_left(trim_right(gathered));
  }
  return std::nullopt;
}

}  // namespace quillory
