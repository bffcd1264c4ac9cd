#include "tally/folded_product.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillory {
namespace {

TEST(FoldedProduct, HalvesGiveTheFullProductsFoldEveryCarryIncluded) {
  struct Case {
    std::uint64_t a, b, folded;
  };
  // Folds worked by hand: (2^64 - 1)^2 = 2^128 - 2^65 + 1 has the halves
  // 2^64 - 2 and 1; 2^32 * 2^32 = 2^64 has 1 and 0; (2^32 + 1)(2^32 - 1) =
  // 2^64 - 1 has 0 and 2^64 - 1.
  const Case cases[] = {
      {0, 0xFFFFFFFFFFFFFFFFull, 0},
      {1, 0x123456789ABCDEF0ull, 0x123456789ABCDEF0ull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
      {0x100000000ull, 0x100000000ull, 1},
      {0x100000001ull, 0xFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folded_product_by_halves(c.a, c.b), c.folded) << std::hex << c.a << " * " << c.b;
    EXPECT_EQ(folded_product(c.a, c.b), c.folded) << std::hex << c.a << " * " << c.b;
  }
  // Words whose middle sums carry into the high half, against the
  // processor's own product where it has one.
  std::uint64_t a = 0x9E3779B97F4A7C15ull, b = 0xBF58476D1CE4E5B9ull;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(folded_product_by_halves(a, b), folded_product(a, b)) << std::hex << a << " * " << b;
    a = a * 6364136223846793005ull + 1442695040888963407ull;
    b ^= b << 13, b ^= b >> 7, b ^= b << 17;
  }
}

}  // namespace
}  // namespace quillory
