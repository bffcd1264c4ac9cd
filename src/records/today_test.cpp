#include "records/today.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace quillory {
namespace {

std::string local_date_now() {
  const std::time_t now = std::time(nullptr);
  // One thread: the shared result of std::localtime is safe here, and it
  // is the same call on every system.
  const std::tm local = *std::localtime(&now);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

TEST(TodayText, IsTheLocalDateAsMonthDayYear) {
  // Read the clock on both sides, so that a run across midnight cannot fail.
  const std::string before = local_date_now();
  const std::string today = today_text();
  const std::string after = local_date_now();
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[2], '-');
  EXPECT_EQ(today[5], '-');
  EXPECT_TRUE(today == before || today == after) << today;
}

}  // namespace
}  // namespace quillory
