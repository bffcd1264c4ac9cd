// The clean stretch's index (scan/clean_stretch.h), written once over a
// register type of simd/block_registers.h. Included by each width's
// translation unit alone (stretch_kernel_<width>.cpp), after its registers,
// and compiled there for that width: everything here is in an unnamed
// namespace, so no width's code stands in for another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/clean_stretch.h"
#include "scan/log_item.h"

namespace quillory {
namespace {  // each including translation unit compiles its own

constexpr std::size_t kBlock = 64;
constexpr std::size_t kDownloadLast = kDownloadMarker.size() - 1;
constexpr std::size_t kLogoffLast = kLogoffMarker.size() - 1;
// A block's masks are made from this many bytes: a marker may begin at its
// last byte.
constexpr std::size_t kBlockReach =
    kBlock + (kDownloadLast > kLogoffLast ? kDownloadLast : kLogoffLast);

template <class R>
struct StretchIndex {
  using V = typename R::V;
  static constexpr std::size_t kRegisters = kBlock / R::kBytes;

  struct Masks {
    std::uint64_t ends;        // comma or CR
    std::uint64_t candidates;  // a marker's first byte, with its last byte at its distance
    std::uint64_t spoilers;    // double quote, 0x00, or an LF whose byte before is not a CR
  };

  // The masks of the 64 bytes at p; the byte before p and kBlockReach bytes
  // from p are read.
  static Masks block_masks(const char* p) {
    V ends[kRegisters], candidates[kRegisters], spoilers[kRegisters];
    for (std::size_t j = 0; j < kRegisters; ++j) {
      const char* const q = p + R::kBytes * j;
      const V v = R::load(q);
      const V download =
          R::both(R::eq(v, R::splat(kDownloadMarker.front())),
                  R::eq(R::load(q + kDownloadLast), R::splat(kDownloadMarker.back())));
      const V logoff = R::both(R::eq(v, R::splat(kLogoffMarker.front())),
                               R::eq(R::load(q + kLogoffLast), R::splat(kLogoffMarker.back())));
      candidates[j] = R::either(download, logoff);
      ends[j] = R::either(R::eq(v, R::splat(',')), R::eq(v, R::splat('\r')));
      // An LF after a CR is the CR's; any other ends the stretch.
      const V lf = R::eq(v, R::splat('\n'));
      const V after_cr = R::eq(R::load(q - 1), R::splat('\r'));
      const V lone_lf = R::but_not(lf, after_cr);
      spoilers[j] = R::either(R::either(R::eq(v, R::splat('"')), R::eq(v, R::splat(0))), lone_lf);
    }
    return {R::bits(ends), R::bits(candidates), R::bits(spoilers)};
  }

  // Fills the index of the bytes [p, p + n), `count` blocks, up to the
  // block that holds the first byte ending the stretch: a double quote, a
  // 0x00, or an LF that does not come right after a CR (an LF first of all
  // comes after the previous item's end, which was not a CR, or the LF
  // would have been taken with it). Returns that byte's position, or n.
  static std::size_t index(const char* p, std::size_t n, CleanStretch::Block* blocks,
                           std::size_t count) {
    // The first block, whose byte before is not the stretch's, and the last
    // ones, which would be read beyond the bytes, are read from a copy: a
    // 0x00 before (not a CR) and zeros after, which end the stretch there.
    char copy[1 + kBlockReach + 16];
    for (std::size_t b = 0; b < count; ++b) {
      const std::size_t at = b * kBlock;
      const char* from = p + at;
      if (at == 0 || n - at < kBlockReach) {
        std::memset(copy, 0, sizeof copy);
        if (at > 0) copy[0] = p[at - 1];
        std::memcpy(copy + 1, from, n - at < kBlockReach ? n - at : kBlockReach);
        from = copy + 1;
      }
      const Masks m = block_masks(from);
      blocks[b] = {m.ends, m.candidates};
      if (m.spoilers != 0) {
        const std::size_t stop = at + static_cast<std::size_t>(__builtin_ctzll(m.spoilers));
        return stop < n ? stop : n;
      }
    }
    return n;
  }
};

}  // namespace
}  // namespace quillory
