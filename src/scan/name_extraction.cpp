#include "scan/name_extraction.h"

#include <array>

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
  auto& cells = state.item_chars;
  const std::string_view head = item.head();
  for (std::size_t p = 0; p < head.size(); ++p) cells[p + 1].assign(head.substr(p, 1));

  Text& gathered = state.name_accumulator;
  // A count of dots; it never exceeds 50 * 14, so a plain int holds exactly
  // what the single-precision count would.
  int dot_count = 0;
  for (int i = 1; i <= kItemCells; ++i) {
    if (cells[static_cast<std::size_t>(i)].text() != ":") continue;
    for (int k = 1; k <= kWindow && i + k <= kItemCells; ++k) {
      const char c = cells[static_cast<std::size_t>(i + k)].text()[0];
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
