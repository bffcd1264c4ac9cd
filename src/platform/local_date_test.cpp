#include "platform/local_date.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillory::platform {
namespace {

TEST(LocalDate, CountsPastTheYear2038AreTheirOwnDates) {
  // Each count is noon UTC or near it, so that any time zone (at most 14
  // hours off) keeps the year and month and moves the day by one at most;
  // a 32-bit count would wrap to 1901 or 1970 instead.
  struct Case {
    std::int64_t seconds;
    LocalDate utc;
  };
  const Case cases[] = {
      {1137326400, {2006, 1, 15}},              // well inside 32 bits
      {2147483647 - 43200, {2038, 1, 18}},      // the last half day of 31 bits
      {2147483648 + 32400, {2038, 1, 19}},      // just past 2^31
      {4294967296 + 21600, {2106, 2, 7}},       // past 2^32
      {253402300800 - 129600, {9999, 12, 30}},  // the last days of four-digit years
  };
  for (const Case& c : cases) {
    const LocalDate local = local_date_at(c.seconds);
    EXPECT_EQ(local.year, c.utc.year) << c.seconds;
    EXPECT_EQ(local.month, c.utc.month) << c.seconds;
    EXPECT_GE(local.day, c.utc.day - 1) << c.seconds;
    EXPECT_LE(local.day, c.utc.day + 1) << c.seconds;
  }
}

}  // namespace
}  // namespace quillory::platform
