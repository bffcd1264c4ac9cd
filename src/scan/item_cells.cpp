#include "scan/item_cells.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillory {
namespace {

// Bit i set for every i below 64 where source[i] is `byte`.
std::uint64_t positions_of(const char* source, char byte) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  for (int block = 0; block < 4; ++block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * block));
    mask |= static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))))
            << (16 * block);
  }
#else
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(source[i] == byte) << i;
#endif
  return mask;
}

}  // namespace

void ItemCells::overwrite(const char* source, std::size_t n) {
  // Cells 1 to n are the source's bytes 0 to n - 1.
  const std::uint64_t replaced = ((std::uint64_t{1} << n) - 1) << 1;
  colons_ = (colons_ & ~replaced) | ((positions_of(source, ':') << 1) & replaced);
  dots_ = (dots_ & ~replaced) | ((positions_of(source, '.') << 1) & replaced);
  std::memcpy(cells_.data() + 1, source, n);
}

}  // namespace quillory
