// The clean stretch's index of 64-byte blocks (see clean_stretch.cpp), for
// the translation units that compile it: clean_stretch.cpp, for the build's
// baseline (SSE2 names, or the plain byte loops), and on 32-bit ARM
// clean_stretch_neon.cpp, compiled for NEON, whose processors may lack it.
// Everything but index_blocks_neon is in an unnamed namespace, so that
// neither unit's code stands in for the other's at the link.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/clean_stretch.h"
#include "scan/log_item.h"
#include "simd/byte_vectors.h"

namespace quillory {

#if defined(QUILLORY_NEON_UNIT)
// The index on NEON (clean_stretch_neon.cpp): only where the processor has
// it (wide_registers()).
std::size_t index_blocks_neon(const char* p, std::size_t n, CleanStretch::Block* blocks,
                              std::size_t count);
#endif

namespace {

// The stretch is indexed in blocks of 64 bytes, one bit a byte: first the
// whole buffer's blocks up to the first byte that ends the stretch (a tight
// loop over the bytes), then the items are found from the bits.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kDownloadLast = kDownloadMarker.size() - 1;
constexpr std::size_t kLogoffLast = kLogoffMarker.size() - 1;
// A block's bits are taken from this many bytes: a marker may begin at its
// last byte.
constexpr std::size_t kBlockReach = kBlock + std::max(kDownloadLast, kLogoffLast);

struct Masks {
  std::uint64_t ends = 0;        // comma or CR
  std::uint64_t candidates = 0;  // a marker's first byte, with its last byte at its distance
  std::uint64_t spoilers = 0;    // double quote, 0x00, or an LF whose byte before is not a CR
};

// The masks of the 64 bytes at p; the byte before p and kBlockReach bytes
// from p are read.
inline Masks block_masks(const char* p) {
  Masks m;
#if defined(QUILLORY_VECTORS)
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i nul = _mm_setzero_si128();
  const __m128i download_first = _mm_set1_epi8(kDownloadMarker.front());
  const __m128i download_last = _mm_set1_epi8(kDownloadMarker.back());
  const __m128i logoff_first = _mm_set1_epi8(kLogoffMarker.front());
  const __m128i logoff_last = _mm_set1_epi8(kLogoffMarker.back());
  __m128i ends[4], candidates[4], spoilers[4];
  for (int j = 0; j < 4; ++j) {
    const char* const q = p + 16 * j;
    const __m128i v = load(q);
    candidates[j] =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, download_first),
                                   _mm_cmpeq_epi8(load(q + kDownloadLast), download_last)),
                     _mm_and_si128(_mm_cmpeq_epi8(v, logoff_first),
                                   _mm_cmpeq_epi8(load(q + kLogoffLast), logoff_last)));
    const __m128i lone_lfs =
        _mm_andnot_si128(_mm_cmpeq_epi8(load(q - 1), cr), _mm_cmpeq_epi8(v, lf));
    ends[j] = _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr));
    spoilers[j] =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, nul)), lone_lfs);
  }
  m.ends = vectors::bits_of(ends[0], ends[1], ends[2], ends[3]);
  m.spoilers = vectors::bits_of(spoilers[0], spoilers[1], spoilers[2], spoilers[3]);
  m.candidates = vectors::bits_of(candidates[0], candidates[1], candidates[2], candidates[3]);
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = p[i];
    if (c == ',' || c == '\r') m.ends |= bit;
    if (c == '"' || c == '\0' || (c == '\n' && p[static_cast<std::ptrdiff_t>(i) - 1] != '\r'))
      m.spoilers |= bit;
    if ((c == kDownloadMarker.front() && p[i + kDownloadLast] == kDownloadMarker.back()) ||
        (c == kLogoffMarker.front() && p[i + kLogoffLast] == kLogoffMarker.back()))
      m.candidates |= bit;
  }
#endif
  return m;
}

// Fills the index of the bytes [p, p + n), `count` blocks, up to the block
// that holds the first byte ending the stretch: a double quote, a 0x00, or
// an LF that does not come right after a CR (an LF first of all comes after
// the previous item's end, which was not a CR, or the LF would have been
// taken with it). Returns that byte's position, or n.
template <Masks (*masks_of)(const char*)>
inline std::size_t index_blocks_with(const char* p, std::size_t n, CleanStretch::Block* blocks,
                                     std::size_t count) {
  // The first block, whose byte before is not the stretch's, and the last
  // ones, which would be read beyond the bytes, are read from a copy: a 0x00
  // before (not a CR) and zeros after, which end the stretch there.
  char copy[1 + kBlockReach + 16];
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t at = b * kBlock;
    const char* from = p + at;
    if (at == 0 || n - at < kBlockReach) {
      std::memset(copy, 0, sizeof copy);
      if (at > 0) copy[0] = p[at - 1];
      std::memcpy(copy + 1, from, std::min(n - at, kBlockReach));
      from = copy + 1;
    }
    const Masks m = masks_of(from);
    blocks[b] = {m.ends, m.candidates};
    if (m.spoilers != 0)
      return std::min(n, at + static_cast<std::size_t>(__builtin_ctzll(m.spoilers)));
  }
  return n;
}

}  // namespace
}  // namespace quillory
