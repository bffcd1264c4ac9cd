/*
 * Checks the exact text a Failure carries and how a value is escaped and shortened before it
 * enters that text. The first three tests walk tables of inputs with expected strings, and the
 * last makes single checks. A message built with a path runs through describe_failure, quoted_path
 * and escaped_path, so one wrong escape shows up in what() as well. The tests share no state and
 * can run in any order.
 */
#include "records/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

TEST(FailureTest, MessageShowsThePathInQuotesWhereTheOperationPutsIt) {
  struct Case {
    const char* what;
    std::string path;
    platform::Error error;
    const char* detail;
    std::string message;
  };
  using platform::error_text;
  // The expected messages take their reason from error_text, so the table holds whatever wording
  // the platform gives these errors.
  const platform::Error not_found = platform::Error::of(platform::ErrorKind::not_found);
  const platform::Error denied = platform::Error::of(platform::ErrorKind::permission_denied);
  const platform::Error no_space = platform::Error::of(platform::ErrorKind::no_space);
  // An empty error makes the detail the reason; with both, the detail follows in parentheses; with
  // neither, the message ends after the path, with no colon.
  const Case cases[] = {
      {"cannot open {} for reading", "logs/ACTIVITY.LOG ", not_found, "",
       "cannot open \"logs/ACTIVITY.LOG \" for reading: " + error_text(not_found)},
      {"cannot open {} for reading", "", not_found, "",
       "cannot open \"\" for reading: " + error_text(not_found)},
      {"cannot create", " BULLETIN.TXT", denied, "",
       "cannot create \" BULLETIN.TXT\": " + error_text(denied)},
      {"cannot read",
       "quillory.cfg",
       {},
       "the file has 1 of the 5 lines it needs",
       "cannot read \"quillory.cfg\": the file has 1 of the 5 lines it needs"},
      {"cannot write", "ANSI.LNK", no_space, "symbolic link to \"/dev/full\"",
       "cannot write \"ANSI.LNK\": " + error_text(no_space) + " (symbolic link to \"/dev/full\")"},
      {"file channel already open for",
       "file1.dat",
       {},
       "",
       "file channel already open for \"file1.dat\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Failure failure(c.what, c.path, c.error, c.detail);
    EXPECT_EQ(failure.what(), c.message);
    EXPECT_EQ(failure.path(), c.path);
    EXPECT_EQ(failure.error(), c.error);
  }
}

TEST(FailureTest, ControlsOfAValueAreShownEscaped) {
  // Nothing of a value reaches the terminal or the mail raw: an OSC title
  // change, a screen clear, a line feed, a CSI as one C1 byte or as its
  // UTF-8 form. Printable UTF-8, CP437 bytes that are no UTF-8 and the
  // backslash of a Windows path stay.
  struct Case {
    // A std::string, not a char pointer, because one value holds a NUL; its s suffix keeps the
    // bytes after it.
    std::string value;
    std::string shown;
  };
  using namespace std::string_literals;
  // Literals are split after \x9b because a hex escape would swallow the digit 2 that follows. In
  // "\xe0\x80\x9b" the lead byte starts no valid character, so it is taken alone and kept, and the
  // next two bytes, now stray, are escaped.
  const Case cases[] = {
      {"\x1b]0;OWNED\x07.LOG", R"("\x1B]0;OWNED\x07.LOG")"},
      {"BULLETIN.TXT\n", R"("BULLETIN.TXT\x0A")"},
      {"a\0b\x1f\x7f\r"s, R"("a\x00b\x1F\x7F\x0D")"},
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f",
       R"("\u009B2J \u0080\u009F")"},
      {"\x9b"
       "2J \x80\x9f",
       R"("\x9B2J \x80\x9F")"},
      {"NBSP\xc2\xa0 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\x9b",
       "\"NBSP\xc2\xa0 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\x9b\""},
      // No valid UTF-8: an overlong CSI, a cut character, a lone lead byte.
      {"\xc1\x9b \xe2\x82 \xc2 \xe0\x80\x9b", "\"\xc1\\x9B \xe2\\x82 \xc2 \xe0\\x80\\x9B\""},
      {"\xff\xfe\xa0\xdb", "\"\xff\xfe\xa0\xdb\""},
      {R"(C:\BBS\x1B.LOG)", R"("C:\BBS\x1B.LOG")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quoted_path(c.value), c.shown);
    const Failure failure("cannot open {} for reading", c.value, {}, "");
    EXPECT_EQ(failure.what(), "cannot open " + c.shown + " for reading");
    // path() gives back the raw value; only the message is escaped.
    EXPECT_EQ(failure.path(), c.value);
  }
}

TEST(FailureTest, ALongValueIsShownByItsEndsCutBetweenCharactersAndEscapes) {
  struct Case {
    const char* about;
    std::string value;
    std::string shown;
  };
  // The lengths here and below follow kShownValueEnd (240) and kLongestShownValue (512) and must
  // change with them.
  const std::string a240(240, 'a');
  const std::string z240(240, 'z');
  // Each escape is written as 4 bytes, so 60 of them fill one 240-byte end exactly.
  const std::string escapes60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\\x01";
    return s;
  }();
  // The count in brackets is of bytes as written, not as stored. 300 control bytes are written as
  // 1200, and 1200 - 480 leaves 720. An escape after 238 bytes would reach 242, so the head stops
  // at 238 and the escape joins the middle: 4 + 600 = 604. At the tail, a 6-byte escape begun too
  // early is dropped whole, leaving 237 bytes shown and 606 left out.
  const Case cases[] = {
      {"512 bytes: as it is", std::string(512, 'a'), std::string(512, 'a')},
      {"513 bytes: cut", a240 + std::string(33, 'm') + z240, a240 + "...[33 bytes]..." + z240},
      {"a 1 MB path", a240 + std::string(1 << 20, 'm') + z240,
       a240 + "...[1048576 bytes]..." + z240},
      {"over 512 only as written: 300 escapes", std::string(300, '\x01'),
       escapes60 + "...[720 bytes]..." + escapes60},
      {"an escape across the head's end stays whole",
       std::string(238, 'a') + "\x1b" + std::string(600, 'm') + z240,
       std::string(238, 'a') + "...[604 bytes]..." + z240},
      {"a character across the head's end stays whole",
       std::string(239, 'a') + "\xc3\xa9" + std::string(600, 'm') + z240,
       std::string(239, 'a') + "...[602 bytes]..." + z240},
      {"an escape across the tail's start stays whole",
       a240 + std::string(600, 'm') + "\xc2\x85" + std::string(237, 'z'),
       a240 + "...[606 bytes]..." + std::string(237, 'z')},
      {"a character across the tail's start stays whole",
       a240 + std::string(600, 'm') + "\xe2\x82\xac" + std::string(238, 'z'),
       a240 + "...[603 bytes]..." + std::string(238, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    EXPECT_EQ(escaped_path(c.value), c.shown);
  }
}

TEST(FailureTest, FailureOnNoFileShowsNoQuotes) {
  // Both sides are char pointers here, so EXPECT_STREQ is needed to compare the text and not the
  // addresses.
  EXPECT_STREQ(Failure("no such file channel 4", platform::Error{}).what(),
               "no such file channel 4");
  EXPECT_STREQ(Failure("cannot rank", platform::Error{}, "argument out of range").what(),
               "cannot rank: argument out of range");
  EXPECT_EQ(Failure("x", platform::Error{}).path(), "");
}

}  // namespace
}  // namespace quillory
