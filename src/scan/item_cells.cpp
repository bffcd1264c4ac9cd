#include "scan/item_cells.h"

#include <cstring>

#include "scan/wide_registers.h"
#include "simd/byte_vectors.h"

#if defined(QUILLORY_AVX2)
#include <immintrin.h>
#endif

namespace quillory {
namespace {

// Bit i set for every i below 64 where source[i] is `byte` (the byte loop
// looks at the first 50 alone, the only ones that can become cells).
std::uint64_t positions_of(const char* source, char byte) {
  std::uint64_t mask = 0;
#if defined(QUILLORY_VECTORS)
  const __m128i wanted = _mm_set1_epi8(byte);
  __m128i found[4];
  for (int block = 0; block < 4; ++block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * block));
    found[block] = _mm_cmpeq_epi8(v, wanted);
  }
  mask = vectors::bits_of(found[0], found[1], found[2], found[3]);
#else
  for (int i = 0; i < ItemCells::kCount; ++i)
    mask |= static_cast<std::uint64_t>(source[i] == byte) << i;
#endif
  return mask;
}

// Cells 1 to n are now the source's bytes 0 to n - 1: their bits in the
// masks take those of the source's ":" and "." (bit i for its byte i). Done
// where the source's masks were made: when they were handed back as a
// pair, GCC merged both masks in one 16-byte register loaded from the
// pair's two 8-byte halves just stored, a load the processor must wait for.
inline void take_masks(std::uint64_t& colons, std::uint64_t& dots, std::uint64_t source_colons,
                       std::uint64_t source_dots, std::size_t n) {
  const std::uint64_t replaced = ((std::uint64_t{1} << n) - 1) << 1;
  colons = (colons & ~replaced) | ((source_colons << 1) & replaced);
  dots = (dots & ~replaced) | ((source_dots << 1) & replaced);
}

// Cells 1 to n (from `cells` on) take the source's first n bytes, and the
// masks the positions of ":" and "." among them.
void overwrite_narrow(char* cells, const char* source, std::size_t n, std::uint64_t& colon_mask,
                      std::uint64_t& dot_mask) {
  const std::uint64_t colons = positions_of(source, ':'), dots = positions_of(source, '.');
#if defined(QUILLORY_VECTORS)
  // Whole blocks: each cell takes the source's byte if it is among the first
  // n, its own otherwise (a copy of n bytes would be a call and would stall
  // the loads that soon read the cells).
  const __m128i count = _mm_set1_epi8(static_cast<char>(n));
  const __m128i steps = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int block = 0; block < 4; ++block) {
    char* const at = cells + 16 * block;
    const __m128i position = _mm_add_epi8(steps, _mm_set1_epi8(static_cast<char>(16 * block)));
    const __m128i take = _mm_cmplt_epi8(position, count);
    const __m128i fresh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * block));
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(_mm_and_si128(take, fresh), _mm_andnot_si128(take, kept)));
  }
#else
  std::memcpy(cells, source, n);
#endif
  take_masks(colon_mask, dot_mask, colons, dots, n);
}

#if defined(QUILLORY_AVX2)
// The same with 32-byte registers: cells 1 to 64 are two of them.
__attribute__((target("avx2"))) void overwrite_avx2(char* cells, const char* source, std::size_t n,
                                                    std::uint64_t& colon_mask,
                                                    std::uint64_t& dot_mask) {
  const __m256i colon = _mm256_set1_epi8(':');
  const __m256i dot = _mm256_set1_epi8('.');
  const __m256i count = _mm256_set1_epi8(static_cast<char>(n));
  const __m256i steps =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  std::uint64_t colons = 0, dots = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256i fresh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32 * half));
    colons |= std::uint64_t{static_cast<std::uint32_t>(
                  _mm256_movemask_epi8(_mm256_cmpeq_epi8(fresh, colon)))}
              << (32 * half);
    dots |= std::uint64_t{static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(fresh, dot)))}
            << (32 * half);
    const __m256i position = _mm256_add_epi8(steps, _mm256_set1_epi8(static_cast<char>(32 * half)));
    const __m256i take = _mm256_cmpgt_epi8(count, position);
    __m256i* const at = reinterpret_cast<__m256i*>(cells + 32 * half);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), fresh, take));
  }
  take_masks(colon_mask, dot_mask, colons, dots, n);
}
#endif

}  // namespace

void ItemCells::overwrite(const char* source, std::size_t n) {
#if defined(QUILLORY_AVX2)
  if (wide_registers()) {
    overwrite_avx2(cells_.data() + 1, source, n, colons_, dots_);
    return;
  }
#endif
  overwrite_narrow(cells_.data() + 1, source, n, colons_, dots_);
}

}  // namespace quillory
