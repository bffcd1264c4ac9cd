#include "platform/processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quillory::platform {
namespace {

// The 32-bit ARM suite runs under qemu twice, on a processor with NEON and
// on one without (the armhf and armhf-without-neon test presets), and says
// which in QUILLORY_EXPECT_NEON: each run must have taken the path it was
// meant to test.
TEST(Processor, ReportsNeonAsTheSuiteRunExpects) {
  const char* expected = std::getenv("QUILLORY_EXPECT_NEON");
  if (expected == nullptr) GTEST_SKIP() << "QUILLORY_EXPECT_NEON is not set for this run";
  EXPECT_EQ(processor_has_neon(), std::string(expected) == "1");
}

}  // namespace
}  // namespace quillory::platform
