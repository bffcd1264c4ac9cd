// The clean stretch's index with AVX2's registers of 32 bytes (x86-64). This
// translation unit alone is compiled for AVX2, from the pragma on: the
// headers before it are compiled as everywhere else, and what follows is in
// an unnamed namespace, so that nothing compiled here stands in for the
// program's other code on a processor without AVX2. It runs only where the
// processor has AVX2 (clean_stretch.cpp asks).
#include "scan/stretch_kernels.h"

#if defined(QUILLORY_AVX2_KERNEL)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/clean_stretch.h"
#include "scan/log_item.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#define QUILLORY_AVX2_REGISTERS 1
#include "simd/block_registers.h"
// After the registers it is compiled over.
#include "scan/stretch_kernel.h"

namespace quillory {

std::size_t index_stretch_avx2(const char* p, std::size_t n, CleanStretch::Block* blocks,
                               std::size_t count) {
  return StretchIndex<Avx2Registers>::index(p, n, blocks, count);
}

}  // namespace quillory

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
