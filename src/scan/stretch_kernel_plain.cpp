// The clean stretch's index with byte loops: the plain form the others are
// held against, and the only one of a build without vectors.
#include "scan/stretch_kernels.h"
#include "simd/block_registers.h"
// After the registers it is compiled over.
#include "scan/stretch_kernel.h"

namespace quillory {
namespace {

// The plain form is the byte loop itself: the register type's loops, one
// operation at a time over 16 bytes, would build each mask in passes.
template <>
StretchIndex<PlainRegisters>::Masks StretchIndex<PlainRegisters>::block_masks(const char* p) {
  Masks m{0, 0, 0};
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
  return m;
}

}  // namespace

std::size_t index_stretch_plain(const char* p, std::size_t n, CleanStretch::Block* blocks,
                                std::size_t count) {
  return StretchIndex<PlainRegisters>::index(p, n, blocks, count);
}

}  // namespace quillory
