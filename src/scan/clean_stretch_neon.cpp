// The clean stretch's index on NEON, for 32-bit ARM, whose baseline (Debian
// armhf: ARMv7) does not promise NEON: the build compiles this translation
// unit alone for NEON (-mfpu=neon), so that with NEON defined the byte
// searches' SSE2 names are SIMDe's forms of them on NEON, and the scan
// calls it only where the processor has NEON (wide_registers()).
// tools/check-neon checks that no NEON instruction lies outside it.
#include "scan/clean_stretch_index.h"

#if defined(QUILLORY_NEON_UNIT)
namespace quillory {

// Flattened: every step of the index is compiled here, for NEON, and none
// is left to a copy that another unit's code could call.
__attribute__((flatten)) std::size_t index_blocks_neon(const char* p, std::size_t n,
                                                       CleanStretch::Block* blocks,
                                                       std::size_t count) {
  return index_blocks_with<block_masks>(p, n, blocks, count);
}

}  // namespace quillory
#endif
