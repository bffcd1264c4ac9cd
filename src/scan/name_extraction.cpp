#include "scan/name_extraction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "records/text.h"
#include "simd/byte_vectors.h"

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

// The offsets whose dot limit is 2, and those whose limit is 3, as bits
// (bit k - 1 for offset k): the window's dots are counted from 0, so the
// j-th dot of the first window brings the count to j.
constexpr std::uint64_t offsets_limited_to(int limit) {
  std::uint64_t bits = 0;
  for (int k = 1; k <= kWindow; ++k) {
    if (kOffsets[static_cast<std::size_t>(k)].dot_limit == limit)
      bits |= std::uint64_t{1} << (k - 1);
  }
  return bits;
}
constexpr std::uint64_t kStopAtSecond = offsets_limited_to(2);
constexpr std::uint64_t kStopAtThird = offsets_limited_to(3);
// With every limit 2 or 3, a window's first dot never stops it and neither
// does any dot after its third.
static_assert((kStopAtSecond | kStopAtThird) == (std::uint64_t{1} << kWindow) - 1);

// Where the first window stops, from its dots (bit k - 1 for a dot at
// offset k): at the second dot if its offset's limit is 2, else at the
// third if its offset's limit is 3; 0 when it does not stop.
int first_window_stop(std::uint64_t window_dots) {
  const std::uint64_t after_first = window_dots & (window_dots - 1);
  const std::uint64_t second = after_first & (~after_first + 1);
  if ((second & kStopAtSecond) != 0) return __builtin_ctzll(second) + 1;
  const std::uint64_t after_second = after_first & (after_first - 1);
  const std::uint64_t third = after_second & (~after_second + 1);
  if ((third & kStopAtThird) != 0) return __builtin_ctzll(third) + 1;
  return 0;
}

}  // namespace

std::optional<std::string_view> extract_usual_download_name(ExtractionState& state,
                                                            const char* item, std::size_t length) {
  // The marker's ":" is the item's first, in cell 16: its window is the
  // first, and lies within the item.
  constexpr int i = static_cast<int>(kDownloadMarker.size());
  static_assert(kDownloadMarker.find(':') == kDownloadMarker.size() - 1);
  static_assert(kDownloadMarker.size() == 16);
  std::uint64_t words[2], marker[2];
  std::memcpy(words, item, 16);  // as words: memcmp would be a call
  std::memcpy(marker, kDownloadMarker.data(), 16);
  if (length < static_cast<std::size_t>(i + kWindow) ||
      ((words[0] ^ marker[0]) | (words[1] ^ marker[1])) != 0)
    return std::nullopt;
  // The window's cells are the item's bytes after the ":", offset k at
  // byte i + k - 1: its dots from one register.
  std::uint64_t window_dots = 0;
#if defined(QUILLORY_VECTORS)
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(item + i));
  window_dots = vectors::bits_of(_mm_cmpeq_epi8(window, _mm_set1_epi8('.')));
#else
  for (int k = 0; k < kWindow; ++k) window_dots |= std::uint64_t{item[i + k] == '.'} << k;
#endif
  const int stop = first_window_stop(window_dots & ((std::uint64_t{1} << kWindow) - 1));
  if (stop == 0) return std::nullopt;
  const std::string_view name =
      trim_left(trim_right(std::string_view(item + i, static_cast<std::size_t>(stop - 1))));
  if (name.empty()) return std::nullopt;
  const std::size_t cells = std::min<std::size_t>(length, ItemCells::kCount);
  if (state.owed_bytes != nullptr && cells < state.owed_cells) state.settle();
  state.owed_bytes = item;
  state.owed_cells = cells;
  return name;
}

std::optional<std::string_view> extract_download_name(ExtractionState& state, const LogItem& item) {
  state.settle();
  ItemCells& cells = state.item_chars;
  cells.overwrite(item.head_data(), item.head().size());
  const std::uint64_t colons = cells.colons();
  if (colons == 0) return std::nullopt;
  const std::uint64_t dots = cells.dots();

  state.name_padded = false;
  Text& gathered = state.name_accumulator;
  {
    // The usual download item: the first window lies within the item's own
    // bytes (so it reaches all its 14 cells) and stops. Its name is then
    // found from the window's dots alone, without counting them one by one.
    const int i = __builtin_ctzll(colons);
    if (static_cast<std::size_t>(i + kWindow) <= item.head().size()) {
      const int stop = first_window_stop((dots >> (i + 1)) & ((std::uint64_t{1} << kWindow) - 1));
      if (stop != 0) {
        const std::string_view name = trim_left(
            trim_right(std::string_view(item.head_data() + i, static_cast<std::size_t>(stop - 1))));
        // Of the item's bytes, 64 from its first may be read; a name that
        // is not empty begins at byte 48 at the latest (i is 36 at most).
        state.name_padded = !name.empty();
        return name;
      }
    }
  }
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
