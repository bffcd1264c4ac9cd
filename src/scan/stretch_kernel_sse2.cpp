// The clean stretch's index with SSE2's registers of 16 bytes (x86-64).
#include "scan/stretch_kernels.h"

#if defined(QUILLORY_SSE2_KERNEL)
#define QUILLORY_SSE2_REGISTERS 1
#include "simd/block_registers.h"
// After the registers it is compiled over.
#include "scan/stretch_kernel.h"

namespace quillory {

std::size_t index_stretch_sse2(const char* p, std::size_t n, CleanStretch::Block* blocks,
                               std::size_t count) {
  return StretchIndex<Sse2Registers>::index(p, n, blocks, count);
}

}  // namespace quillory
#endif
