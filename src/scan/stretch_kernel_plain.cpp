// The clean stretch's index with byte loops: the plain form the others are held
// against, and the only one of a build without vectors.
#include "scan/stretch_kernels.h"
#include "simd/block_registers.h"
// After the registers it is compiled over.
#include "scan/stretch_kernel.h"

namespace quillory {

std::size_t index_stretch_plain(const char* p, std::size_t n, CleanStretch::Block* blocks,
                                std::size_t count, std::uint64_t& carriage_returns) {
  return StretchIndex<PlainRegisters>::index(p, n, blocks, count, carriage_returns);
}

}  // namespace quillory
