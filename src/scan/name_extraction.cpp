#include "scan/name_extraction.h"

#include <algorithm>
#include <array>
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
constexpr std::array<Offset, kWindow + 1> kOffsets = {{
    {0, false},  // unused
    {3, true}, {3, true}, {3, true}, {3, true}, {3, true}, {3, true},              // 1 to 6
    {2, true}, {2, true}, {2, true}, {2, true}, {2, true}, {2, true}, {2, true},   // 7 to 13
    {2, false},                                                                   // 14
}};

}  // namespace

std::optional<std::string_view> extract_download_name(RunState& state, const LogItem& item) {
  char* const cells = state.item_chars.data();  // cells[1] to cells[50]
  const std::string_view head = item.head();
  std::memcpy(cells + 1, head.data(), head.size());

  Text& gathered = state.name_accumulator;
  // A count of dots; it never exceeds 50 * 14, so a plain int holds exactly
  // what the single-precision count would.
  int dot_count = 0;
  const char* const last = cells + kItemCells;
  for (const char* colon = cells + 1; colon <= last; ++colon) {
    colon = static_cast<const char*>(std::memchr(colon, ':', static_cast<std::size_t>(last - colon + 1)));
    if (!colon) break;
    const int reach = std::min<int>(kWindow, static_cast<int>(last - colon));
    for (int k = 1; k <= reach; ++k) {
      const char c = colon[k];
      if (c == '.') {
        ++dot_count;
        if (dot_count == kOffsets[static_cast<std::size_t>(k)].dot_limit) {
          return trim_left(trim_right(gathered));
        }
      }
      if (kOffsets[static_cast<std::size_t>(k)].appended) gathered += c;
    }
  }
  return std::nullopt;
}

}  // namespace quillory
