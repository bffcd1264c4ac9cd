// The clean stretch's index with NEON's registers of 16 bytes, in SIMDe's NEON
// names: the processor's own instructions on ARM; elsewhere (x86-64 with
// SIMDe at hand) SIMDe's forms of them, so that the tests hold this kernel
// against the plain one on every build machine. A build for a processor
// whose NEON must be asked for at run time (32-bit ARM) can give this
// translation unit alone the compiler's NEON option.
#include "scan/stretch_kernels.h"

#if defined(QUILLORY_NEON_KERNEL)
#define QUILLORY_NEON_REGISTERS 1
#include "simd/block_registers.h"
// After the registers it is compiled over.
#include "scan/stretch_kernel.h"

namespace quillory {

std::size_t index_stretch_neon(const char* p, std::size_t n, CleanStretch::Block* blocks,
                               std::size_t count) {
  return StretchIndex<NeonRegisters>::index(p, n, blocks, count);
}

}  // namespace quillory
#endif
