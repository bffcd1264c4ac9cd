// The full 128-bit product of two 64-bit words folded to 64 bits (its low
// half XOR its high half): the name tally's hash. Where the compiler has a
// 128-bit type (64-bit processors) it is one multiply; elsewhere (32-bit
// ARM) the product is made from the words' 32-bit halves, which gives the
// same value.
#pragma once

#include <cstdint>

namespace quillory {

// The product from 32-bit halves, on every processor (the tests hold it
// against the 128-bit one).
constexpr std::uint64_t folded_product_by_halves(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow = 0xFFFFFFFFu;
  const std::uint64_t low_low = (a & kLow) * (b & kLow);
  const std::uint64_t high_low = (a >> 32) * (b & kLow);
  const std::uint64_t low_high = (a & kLow) * (b >> 32);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  // At most 2^64 - 1: the largest product of two halves plus two halves.
  const std::uint64_t middle = (low_low >> 32) + (high_low & kLow) + low_high;
  const std::uint64_t low = (middle << 32) | (low_low & kLow);
  const std::uint64_t high = high_high + (high_low >> 32) + (middle >> 32);
  return low ^ high;
}

constexpr std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  return folded_product_by_halves(a, b);
#endif
}

}  // namespace quillory
