// The clean stretch's index of each register width, each in its own
// translation unit (stretch_kernel_<width>.cpp), and which of them this
// build has. For clean_stretch.cpp, which chooses among them, and for those
// units.
#pragma once

#include <cstddef>

#include "scan/clean_stretch.h"

#if !defined(QUILLORY_PORTABLE)
#if defined(__x86_64__) || defined(_M_X64)
#define QUILLORY_SSE2_KERNEL 1
#if defined(__GNUC__)
#define QUILLORY_AVX2_KERNEL 1
#endif
#endif
// On ARM, and wherever the build found SIMDe (QUILLORY_SIMDE).
#if defined(__aarch64__) || defined(__ARM_NEON) || defined(QUILLORY_SIMDE)
#define QUILLORY_NEON_KERNEL 1
#endif
#endif

namespace quillory {

std::size_t index_stretch_plain(const char* p, std::size_t n, CleanStretch::Block* blocks,
                                std::size_t count);
#if defined(QUILLORY_SSE2_KERNEL)
std::size_t index_stretch_sse2(const char* p, std::size_t n, CleanStretch::Block* blocks,
                               std::size_t count);
#endif
#if defined(QUILLORY_AVX2_KERNEL)
std::size_t index_stretch_avx2(const char* p, std::size_t n, CleanStretch::Block* blocks,
                               std::size_t count);
#endif
#if defined(QUILLORY_NEON_KERNEL)
std::size_t index_stretch_neon(const char* p, std::size_t n, CleanStretch::Block* blocks,
                               std::size_t count);
#endif

}  // namespace quillory
