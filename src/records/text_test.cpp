/*
 * Checks that trimming strips only 0x20 and that text equality depends on length and exact bytes.
 */
#include "records/text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

using namespace std::string_literals;

TEST(TextOperations, TrimRemovesBlanksOnlyKeepingTabsAndNulBytes) {
  struct Case {
    std::string text;
    std::string left;
    std::string right;
  };
  const Case cases[] = {
      {"  ab  ", "ab  ", "  ab"},
      {"ab", "ab", "ab"},
      {"", "", ""},
      {"    ", "", ""},
      {"\t ab \t", "\t ab \t", "\t ab \t"},
      {" \0ab\0 "s, "\0ab\0 "s, " \0ab\0"s},
      {"ab\0\0"s, "ab\0\0"s, "ab\0\0"s},
  };
  for (const Case& c : cases) {
    // PrintToString escapes TABs and NULs, so a failing case can be told from its neighbours.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_left(c.text), c.left);
    EXPECT_EQ(trim_right(c.text), c.right);
  }
}

TEST(TextOperations, EqualityCountsLengthCaseAndTrailingBlanks) {
  EXPECT_NE(Text("GAME.ZIP"), Text("GAME.ZIP "));
  EXPECT_NE(Text("GAME.ZIP"), Text("game.zip"));
  // The s suffix keeps the NUL; a plain literal would stop there and equal "A".
  EXPECT_NE(Text("A"), Text("A\0"s));
  EXPECT_EQ(Text("A\0B"s), Text("A\0B"s));
}

}  // namespace
}  // namespace quillory
