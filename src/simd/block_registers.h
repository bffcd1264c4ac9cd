// The registers the scan's stretch kernel is written over, one type for
// each width: the kernel (scan/stretch_kernel.h) says once what it computes
// of a block of 64 bytes, in the operations below, and each width's
// translation unit instantiates it with its own type:
//
//   PlainRegisters  16 bytes as an array, byte loops (every build has it)
//   Sse2Registers   16 bytes, x86-64's SSE2
//   Avx2Registers   32 bytes, AVX2 (its translation unit is compiled for it)
//   NeonRegisters   16 bytes, NEON through SIMDe's NEON names (the
//                   processor's own on ARM; SIMDe's SSE2 forms elsewhere)
//
// Every type has: V, kBytes, load, splat, eq, either (or), both (and),
// but_not (the first and not the second) and bits (bit i of the 64 bytes of
// 64 / kBytes compare results). The types are defined in the translation
// unit that includes them (an unnamed namespace), so that what one width
// compiles never stands in for another's. Define QUILLORY_SSE2_REGISTERS,
// QUILLORY_AVX2_REGISTERS or QUILLORY_NEON_REGISTERS before including this
// header for those types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(QUILLORY_SSE2_REGISTERS)
#include <emmintrin.h>
#endif
#if defined(QUILLORY_AVX2_REGISTERS)
#include <immintrin.h>
#endif
#if defined(QUILLORY_NEON_REGISTERS)
#include <simde/arm/neon.h>
#endif

namespace quillory {
namespace {  // each including translation unit compiles its own

struct PlainRegisters {
  static constexpr std::size_t kBytes = 16;
  struct V {
    unsigned char b[kBytes];
  };
  static V load(const char* p) {
    V v;
    std::memcpy(v.b, p, kBytes);
    return v;
  }
  static V splat(char c) {
    V v;
    for (unsigned char& b : v.b) b = static_cast<unsigned char>(c);
    return v;
  }
  static V eq(V a, V b) {
    for (std::size_t i = 0; i < kBytes; ++i) a.b[i] = a.b[i] == b.b[i] ? 0xFF : 0;
    return a;
  }
  static V either(V a, V b) {
    for (std::size_t i = 0; i < kBytes; ++i) a.b[i] |= b.b[i];
    return a;
  }
  static V both(V a, V b) {
    for (std::size_t i = 0; i < kBytes; ++i) a.b[i] &= b.b[i];
    return a;
  }
  static V but_not(V a, V b) {
    for (std::size_t i = 0; i < kBytes; ++i) a.b[i] &= static_cast<unsigned char>(~b.b[i]);
    return a;
  }
  static std::uint64_t bits(const V (&v)[4]) {
    std::uint64_t mask = 0;
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t i = 0; i < kBytes; ++i)
        mask |= std::uint64_t{v[r].b[i] != 0} << (r * kBytes + i);
    }
    return mask;
  }
};

#if defined(QUILLORY_SSE2_REGISTERS)
struct Sse2Registers {
  static constexpr std::size_t kBytes = 16;
  using V = __m128i;
  static V load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static V splat(char c) { return _mm_set1_epi8(c); }
  static V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V either(V a, V b) { return _mm_or_si128(a, b); }
  static V both(V a, V b) { return _mm_and_si128(a, b); }
  static V but_not(V a, V b) { return _mm_andnot_si128(b, a); }
  static std::uint64_t bits(const V (&v)[4]) {
    auto one = [](V x) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))}; };
    return one(v[0]) | one(v[1]) << 16 | one(v[2]) << 32 | one(v[3]) << 48;
  }
};
#endif

#if defined(QUILLORY_AVX2_REGISTERS)
struct Avx2Registers {
  static constexpr std::size_t kBytes = 32;
  using V = __m256i;
  static V load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static V splat(char c) { return _mm256_set1_epi8(c); }
  static V eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static V either(V a, V b) { return _mm256_or_si256(a, b); }
  static V both(V a, V b) { return _mm256_and_si256(a, b); }
  static V but_not(V a, V b) { return _mm256_andnot_si256(b, a); }
  static std::uint64_t bits(const V (&v)[2]) {
    auto one = [](V x) {
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(x))};
    };
    return one(v[0]) | one(v[1]) << 32;
  }
};
#endif

#if defined(QUILLORY_NEON_REGISTERS)
struct NeonRegisters {
  static constexpr std::size_t kBytes = 16;
  using V = simde_uint8x16_t;
  static V load(const char* p) { return simde_vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
  static V splat(char c) { return simde_vdupq_n_u8(static_cast<std::uint8_t>(c)); }
  static V eq(V a, V b) { return simde_vceqq_u8(a, b); }
  static V either(V a, V b) { return simde_vorrq_u8(a, b); }
  static V both(V a, V b) { return simde_vandq_u8(a, b); }
  static V but_not(V a, V b) { return simde_vbicq_u8(a, b); }
  // NEON has no instruction that gathers the bytes' top bits: each byte
  // keeps one bit of its place in its group of 8, and three rounds of
  // pairwise adds of all four registers fold the 64 bytes into 64 bits.
  static std::uint64_t bits(const V (&v)[4]) {
    static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};
    const V weights = simde_vld1q_u8(kWeights);
    const V ab = simde_vpaddq_u8(simde_vandq_u8(v[0], weights), simde_vandq_u8(v[1], weights));
    const V cd = simde_vpaddq_u8(simde_vandq_u8(v[2], weights), simde_vandq_u8(v[3], weights));
    const V abcd = simde_vpaddq_u8(ab, cd);
    return simde_vgetq_lane_u64(simde_vreinterpretq_u64_u8(simde_vpaddq_u8(abcd, abcd)), 0);
  }
};
#endif

}  // namespace
}  // namespace quillory
