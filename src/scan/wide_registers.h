// The scan's byte searches use 32-byte registers (AVX2) where the processor
// has them, and 16-byte ones (byte_vectors.h: SSE2, or NEON on AArch64)
// otherwise. Both ways give the same results; tests turn the wide ones off
// to check the other way.
#pragma once

// Set where the compiler can build functions for AVX2 beside the others
// (x86-64), and the build has vectors at all.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUILLORY_PORTABLE)
#define QUILLORY_AVX2 1
#endif

namespace quillory {

// Whether the wide registers are in use.
bool wide_registers();
// Uses them when `wide` and the processor has them; returns whether they
// were in use before.
bool use_wide_registers(bool wide);

}  // namespace quillory
