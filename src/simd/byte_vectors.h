// The byte searches' registers of 16 bytes, written once in the SSE2
// intrinsics' names for every processor. On x86-64 the names are the
// processor's own instructions (<emmintrin.h>); elsewhere SIMDe
// (header-only) gives them,
// built on the processor's vectors (NEON on AArch64), so each search has one
// source. What SIMDe's one-register form of a step would make slow on
// another processor (a mask of 64 bytes' bits) has a form of its own below.
//
// A build with QUILLORY_PORTABLE defined has no vectors: QUILLORY_VECTORS
// stays undefined and every search runs its plain byte loop, the readable
// form that the whole suite then checks.
#pragma once

#include <cstdint>

// Nor has a build for 32-bit ARM without NEON in its baseline (Debian
// armhf), but in a translation unit compiled for NEON: SIMDe would make the
// names from scalar code, slower than the loops.
#if !defined(QUILLORY_PORTABLE) && !(defined(__arm__) && !defined(__ARM_NEON))
#define QUILLORY_VECTORS 1
#if defined(__SSE2__)
#include <emmintrin.h>
#else
// SIMDe defines the names over the processor's own vectors.
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#endif

namespace quillory::vectors {

// Bit i set for every byte i of `v` whose top bit is set (a compare's
// result: 0xFF where it held).
inline std::uint32_t bits_of(__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

// The same for the 64 bytes of four registers, `a` the first 16.
inline std::uint64_t bits_of(__m128i a, __m128i b, __m128i c, __m128i d) {
#if defined(SIMDE_ARM_NEON_A64V8_NATIVE)
  // NEON has no instruction that gathers the bytes' top bits: each byte
  // keeps one bit of its place in its group of 8, and three rounds of
  // pairwise adds of all four registers fold the 64 bytes into the 64 bits
  // (a mask of each register alone would take four reductions).
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  auto weighed = [&](__m128i v) { return vandq_u8(simde__m128i_to_neon_u8(v), weights); };
  const uint8x16_t ab = vpaddq_u8(weighed(a), weighed(b));
  const uint8x16_t cd = vpaddq_u8(weighed(c), weighed(d));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
#else
  return std::uint64_t{bits_of(a)} | (std::uint64_t{bits_of(b)} << 16) |
         (std::uint64_t{bits_of(c)} << 32) | (std::uint64_t{bits_of(d)} << 48);
#endif
}

// Whether a compare's result `v` held for any byte.
inline bool any_of(__m128i v) {
#if defined(SIMDE_ARM_NEON_A64V8_NATIVE)
  return vmaxvq_u8(simde__m128i_to_neon_u8(v)) != 0;
#else
  return _mm_movemask_epi8(v) != 0;
#endif
}

}  // namespace quillory::vectors

#endif
