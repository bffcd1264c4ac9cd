/*
 * Checks the messages a Failure builds, for a failure on a file and for one that concerns none. In
 * the first test a table pairs constructor arguments with the whole expected message, and the path
 * and the error are read back as well. The second test covers the constructor without a path.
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
  // The expected messages call error_text instead of spelling the words out, so they hold whatever
  // wording it returns.
  const platform::Error not_found = platform::Error::of(platform::ErrorKind::not_found);
  const platform::Error denied = platform::Error::of(platform::ErrorKind::permission_denied);
  const platform::Error no_space = platform::Error::of(platform::ErrorKind::no_space);
  // A `{}` in the error's place means no system error: the detail alone is then the reason, and
  // the last case, with no detail either, ends after the path without a colon.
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
    // One side is a std::string, so this compares text; in the next test both sides are char
    // pointers, which takes EXPECT_STREQ.
    EXPECT_EQ(failure.what(), c.message);
    EXPECT_EQ(failure.path(), c.path);
    EXPECT_EQ(failure.error(), c.error);
  }
}

TEST(FailureTest, FailureOnNoFileShowsNoQuotes) {
  EXPECT_STREQ(Failure("no such file channel 4", platform::Error{}).what(),
               "no such file channel 4");
  EXPECT_STREQ(Failure("cannot rank", platform::Error{}, "argument out of range").what(),
               "cannot rank: argument out of range");
  EXPECT_EQ(Failure("x", platform::Error{}).path(), "");
}

}  // namespace
}  // namespace quillory
