#include "scan/clean_stretch.h"

#include <algorithm>
#include <cstring>

#include "scan/clean_stretch_index.h"
#include "scan/log_item.h"
#include "scan/wide_registers.h"

#if defined(QUILLORY_AVX2)
#include <immintrin.h>
#endif

namespace quillory {
namespace {

#if defined(QUILLORY_AVX2)
// The same masks with 32-byte registers, on processors that have them.
__attribute__((target("avx2"))) inline __m256i load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
__attribute__((target("avx2"))) inline std::uint64_t bits32(__m256i v) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
}
__attribute__((target("avx2"))) inline Masks block_masks_avx2(const char* p) {
  Masks m;
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i download_first = _mm256_set1_epi8(kDownloadMarker.front());
  const __m256i download_last = _mm256_set1_epi8(kDownloadMarker.back());
  const __m256i logoff_first = _mm256_set1_epi8(kLogoffMarker.front());
  const __m256i logoff_last = _mm256_set1_epi8(kLogoffMarker.back());
  for (int j = 0; j < 2; ++j) {
    const char* const q = p + 32 * j;
    const int shift = 32 * j;
    const __m256i v = load32(q);
    const __m256i candidates = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(v, download_first),
                         _mm256_cmpeq_epi8(load32(q + kDownloadLast), download_last)),
        _mm256_and_si256(_mm256_cmpeq_epi8(v, logoff_first),
                         _mm256_cmpeq_epi8(load32(q + kLogoffLast), logoff_last)));
    const __m256i lone_lfs =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(load32(q - 1), cr), _mm256_cmpeq_epi8(v, lf));
    m.ends |= bits32(_mm256_or_si256(_mm256_cmpeq_epi8(v, comma), _mm256_cmpeq_epi8(v, cr)))
              << shift;
    const __m256i spoilers = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, nul)), lone_lfs);
    m.spoilers |= bits32(spoilers) << shift;
    m.candidates |= bits32(candidates) << shift;
  }
  return m;
}

__attribute__((target("avx2"), flatten)) std::size_t index_blocks_avx2(const char* p, std::size_t n,
                                                                       CleanStretch::Block* blocks,
                                                                       std::size_t count) {
  return index_blocks_with<block_masks_avx2>(p, n, blocks, count);
}
#endif

std::size_t index_blocks(const char* p, std::size_t n, CleanStretch::Block* blocks,
                         std::size_t count) {
#if defined(QUILLORY_AVX2)
  if (wide_registers()) return index_blocks_avx2(p, n, blocks, count);
#endif
#if defined(QUILLORY_NEON_UNIT)
  if (wide_registers()) return index_blocks_neon(p, n, blocks, count);
#endif
  return index_blocks_with<block_masks>(p, n, blocks, count);
}

// The walk over the index needs no bounds checks: the block before the
// stretch's first holds an item end at position -1, and the block that
// holds the walk's limit has the limit's bit set in both fields and none
// after it.

// The first position at or after `from` whose bit is set in `field`.
template <std::uint64_t CleanStretch::Block::*field>
std::size_t next_bit(const CleanStretch::Block* blocks, std::size_t from) {
  std::size_t b = from / kBlock;
  std::uint64_t bits = blocks[b].*field & (~std::uint64_t{0} << (from % kBlock));
  while (bits == 0) bits = blocks[++b].*field;
  return b * kBlock + static_cast<std::size_t>(__builtin_ctzll(bits));
}

// The last item end before `before`, or -1.
std::ptrdiff_t previous_end(const CleanStretch::Block* blocks, std::size_t before) {
  if (before == 0) return -1;
  auto b = static_cast<std::ptrdiff_t>((before - 1) / kBlock);
  const std::size_t below = before - static_cast<std::size_t>(b) * kBlock;  // 1 to 64
  std::uint64_t bits = blocks[b].ends & (~std::uint64_t{0} >> (kBlock - below));
  while (bits == 0) bits = blocks[--b].ends;
  return b * static_cast<std::ptrdiff_t>(kBlock) + 63 - __builtin_clzll(bits);
}

}  // namespace

void CleanStretch::find(std::string_view bytes) {
  marked_.clear();
  size_ = 0;
  ends_unmarked_ = false;
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (n == 0) return;

  // blocks_[0] is the block before the first.
  const std::size_t count = (n + kBlock - 1) / kBlock;
  // The index only grows: a short span (the part of an item left at the
  // buffer's end) comes between two full ones.
  if (blocks_.size() < 1 + count) blocks_.resize(1 + count);
  Block* const blocks = blocks_.data() + 1;
  blocks[-1] = {std::uint64_t{1} << 63, 0};
  const std::size_t stop = index_blocks(p, n, blocks, count);
  // A CR as the last byte might yet be followed by an LF.
  const std::size_t limit = std::min(stop, n - 1);
  Block& at_limit = blocks[limit / kBlock];
  const std::uint64_t limit_bit = std::uint64_t{1} << (limit % kBlock);
  at_limit.ends = (at_limit.ends & (limit_bit - 1)) | limit_bit;
  at_limit.candidates = (at_limit.candidates & (limit_bit - 1)) | limit_bit;
  auto after_end = [&](std::size_t end) {
    return end + 1 + (p[end] == '\r' && p[end + 1] == '\n' ? 1 : 0);
  };

  std::ptrdiff_t last_marked_end = -1;
  std::size_t c = next_bit<&Block::candidates>(blocks, 0);
  while (c < limit) {
    const std::size_t end = next_bit<&Block::ends>(blocks, c);
    if (end >= limit) break;           // the item is not whole in the stretch
    const std::size_t item_start = c;  // the item's first candidate
    bool logoff = false, download = false;
    for (; c < end; c = next_bit<&Block::candidates>(blocks, c + 1)) {
      if (p[c] == kDownloadMarker.front()) {
        download =
            download || (end - c >= kDownloadMarker.size() &&
                         std::memcmp(p + c, kDownloadMarker.data(), kDownloadMarker.size()) == 0);
      } else {
        logoff = logoff || (end - c >= kLogoffMarker.size() &&
                            std::memcmp(p + c, kLogoffMarker.data(), kLogoffMarker.size()) == 0);
      }
    }
    if (!logoff && !download) continue;
    // An item that begins with its marker on a line of its own (every
    // download item of a usual log) begins right after a CR LF; others are
    // found from the last end before them.
    std::size_t first = item_start;
    if (first < 2 || p[first - 1] != '\n' || p[first - 2] != '\r') {
      const std::ptrdiff_t end_before = previous_end(blocks, end);
      first = end_before < 0 ? 0 : after_end(static_cast<std::size_t>(end_before));
      while (first < end && (p[first] == ' ' || p[first] == '\t')) ++first;
    }
    std::size_t last = end;
    while (last > first && p[last - 1] == ' ') --last;
    marked_.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first),
                       logoff, download});
    last_marked_end = static_cast<std::ptrdiff_t>(end);
  }

  const std::ptrdiff_t last_end = previous_end(blocks, limit);
  if (last_end < 0) return;
  size_ = after_end(static_cast<std::size_t>(last_end));
  ends_unmarked_ = last_end != last_marked_end;
}

}  // namespace quillory
