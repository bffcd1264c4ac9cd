#include "scan/name_extraction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The offsets that gather are 1 to this one; the ones after it only count.
constexpr int last_gathering_offset() {
  int last = 0;
  for (int k = 1; k <= kWindow; ++k) {
    if (kOffsets[static_cast<std::size_t>(k)].appended) last = k;
  }
  return last;
}
constexpr int kLastGathered = last_gathering_offset();

// Bit i set for every cell i (1 to 50) that holds `byte`.
std::uint64_t cells_holding(const std::array<char, 64>& cells, char byte) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  for (int block = 0; block < 4; ++block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells.data() + 16 * block));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))))
            << (16 * block);
  }
#else
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(cells[i] == byte) << i;
#endif
  return mask & (((std::uint64_t{1} << kItemCells) - 1) << 1);
}

}  // namespace

std::optional<std::string_view> extract_download_name(RunState& state, const LogItem& item) {
  const std::string_view head = item.head();
  std::memcpy(state.item_chars.data() + 1, head.data(), head.size());
  // A padded copy of the cells, so that they can be examined 16 at a time.
  std::array<char, 64> cells{};
  std::memcpy(cells.data(), state.item_chars.data(), state.item_chars.size());
  const std::uint64_t colons = cells_holding(cells, ':');
  if (colons == 0) return std::nullopt;
  const std::uint64_t dots = cells_holding(cells, '.');

  Text& gathered = state.name_accumulator;
  // A count of dots; it never exceeds 50 * 14, so a plain int holds exactly
  // what the single-precision count would.
  int dot_count = 0;
  for (std::uint64_t open = colons; open != 0; open &= open - 1) {
    const int i = __builtin_ctzll(open);  // the ":" of this window
    const int reach = std::min(kWindow, kItemCells - i);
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
    gathered.append(cells.data() + i + 1, static_cast<std::size_t>(gathered_to));
    if (stop != 0) return trim_left(trim_right(gathered));
  }
  return std::nullopt;
}

}  // namespace quillory
