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
// are found from the bits (the walk, in the header).
using clean_stretch_detail::kBlock;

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

std::size_t CleanStretch::index(std::string_view bytes) {
  marked_.clear();
  size_ = 0;
  ends_unmarked_ = false;
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (n == 0) return 0;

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
  return limit;
}

void CleanStretch::settle(const char* p, std::size_t limit, std::ptrdiff_t last_marked_end) {
  const std::ptrdiff_t last_end = clean_stretch_detail::previous_end(blocks_.data() + 1, limit);
  if (last_end < 0) return;
  size_ = clean_stretch_detail::after_end(p, static_cast<std::size_t>(last_end));
  ends_unmarked_ = last_end != last_marked_end;
}

void CleanStretch::find(std::string_view bytes) {
  // index() empties marked_ first.
  find(bytes, [this](const MarkedItem& item) { marked_.push_back(item); });
}

}  // namespace quillory
