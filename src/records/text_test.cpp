#include "records/text.h"

#include <gtest/gtest.h>

#include <string>

#include "records/failure.h"

namespace quillory {
namespace {

using namespace std::string_literals;

TEST(TextOperations, FindTextGivesThePositionOfTheFirstOccurrence) {
  struct Case {
    std::string searched;
    std::string sought;
    std::size_t position;
  };
  const Case cases[] = {
      {"Downloaded file: A.ZIP", "Downloaded file:", 1},
      {"xx Downloaded file:", "Downloaded file:", 4},
      {"abcabc", "c", 3},
      {"abc", "abcd", 0},
      {"downloaded file:", "Downloaded file:", 0},  // case counts
      {"", "a", 0},
      {"", "", 0},         // the empty searched text has nothing
      {"a\0b:"s, ":", 4},  // bytes 0x00 are bytes like any other
      {"a\0b:"s, "\0b"s, 2},
      {"xyz", "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_text(c.searched, c.sought), c.position)
        << ::testing::PrintToString(c.searched) << " / " << ::testing::PrintToString(c.sought);
  }
}

TEST(TextOperations, LeftRightAndMidText) {
  const std::string s = "HELLO";
  EXPECT_EQ(left_text(s, 0), "");
  EXPECT_EQ(left_text(s, 2), "HE");
  EXPECT_EQ(left_text(s, 5), "HELLO");
  EXPECT_EQ(left_text(s, 8), "HELLO");
  EXPECT_EQ(right_text(s, 0), "");
  EXPECT_EQ(right_text(s, 2), "LO");
  EXPECT_EQ(right_text(s, 15), "HELLO");
  EXPECT_EQ(mid_text(s, 1, 1), "H");
  EXPECT_EQ(mid_text(s, 2, 3), "ELL");
  EXPECT_EQ(mid_text(s, 4, 10), "LO");
  EXPECT_EQ(mid_text(s, 5, 1), "O");
  EXPECT_EQ(mid_text(s, 6, 1), "");
  EXPECT_EQ(mid_text(s, 100, 1), "");
  EXPECT_EQ(mid_text(s, 2, 0), "");
  EXPECT_EQ(mid_text("", 1, 1), "");
  // The logoff date: 8 characters that begin 15 before the end.
  const std::string logoff = "Logged off 03-05-01 (1234)";
  EXPECT_EQ(left_text(right_text(logoff, 15), 8), "03-05-01");
}

TEST(TextOperations, NegativeCountsAndStartsBelowOneFail) {
  EXPECT_THROW(left_text("abc", -1), Failure);
  EXPECT_THROW(right_text("abc", -1), Failure);
  EXPECT_THROW(mid_text("abc", 0, 1), Failure);
  EXPECT_THROW(mid_text("abc", -3, 1), Failure);
  EXPECT_THROW(mid_text("abc", 1, -1), Failure);
  EXPECT_THROW(char_text(-1), Failure);
  EXPECT_THROW(char_text(256), Failure);
}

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
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_left(c.text), c.left);
    EXPECT_EQ(trim_right(c.text), c.right);
  }
}

TEST(TextOperations, CharTextIsOneByte) {
  EXPECT_EQ(char_text(27), "\x1B");
  EXPECT_EQ(char_text(0), "\0"s);
  EXPECT_EQ(char_text(255), "\xFF");
}

TEST(TextOperations, EqualityCountsLengthCaseAndTrailingBlanks) {
  EXPECT_NE(Text("GAME.ZIP"), Text("GAME.ZIP "));
  EXPECT_NE(Text("GAME.ZIP"), Text("game.zip"));
  EXPECT_NE(Text("A"), Text("A\0"s));
  EXPECT_EQ(Text("A\0B"s), Text("A\0B"s));
}

}  // namespace
}  // namespace quillory
