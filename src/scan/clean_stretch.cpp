#include "scan/clean_stretch.h"

#include <algorithm>
#include <cstring>

#include "platform/processor.h"
#include "scan/log_item.h"
#include "scan/stretch_kernels.h"
#include "scan/wide_registers.h"

namespace quillory {
namespace {

// The stretch is indexed in blocks of 64 bytes, one bit a byte: first the
// whole buffer's blocks up to the first byte that ends the stretch (a tight
// loop over the bytes, in the kernel of the chosen width), then the items
// are found from the bits.
constexpr std::size_t kBlock = 64;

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

CleanStretch::IndexBlocks CleanStretch::index_of(StretchKernel kernel) {
  switch (kernel) {
    case StretchKernel::plain:
      return index_stretch_plain;
    case StretchKernel::sse2:
#if defined(QUILLORY_SSE2_KERNEL)
      return index_stretch_sse2;
#else
      return nullptr;
#endif
    case StretchKernel::avx2:
#if defined(QUILLORY_AVX2_KERNEL)
      return __builtin_cpu_supports("avx2") ? index_stretch_avx2 : nullptr;
#else
      return nullptr;
#endif
    case StretchKernel::neon:
#if defined(QUILLORY_NEON_KERNEL) && defined(__arm__) && !defined(__ARM_NEON)
      // 32-bit ARM, whose baseline has no NEON: only where the processor says.
      return platform::processor_has_neon() ? index_stretch_neon : nullptr;
#elif defined(QUILLORY_NEON_KERNEL)
      return index_stretch_neon;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

bool CleanStretch::available(StretchKernel kernel) { return index_of(kernel) != nullptr; }

CleanStretch::CleanStretch(StretchKernel kernel) : index_blocks_(index_of(kernel)) {}

CleanStretch::CleanStretch() : index_blocks_(index_stretch_plain) {
  // On x86-64 SIMDe's NEON is a test's form, never the program's choice.
#if defined(QUILLORY_SSE2_KERNEL)
  constexpr StretchKernel kNarrow = StretchKernel::sse2;
#else
  constexpr StretchKernel kNarrow = StretchKernel::neon;
#endif
  if (wide_registers() && available(StretchKernel::avx2)) {
    index_blocks_ = index_of(StretchKernel::avx2);
  } else if (available(kNarrow)) {
    index_blocks_ = index_of(kNarrow);
  }
}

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
  const std::size_t stop = index_blocks_(p, n, blocks, count);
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
