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
    const char* message;
  };
  const Case cases[] = {
      {"cannot open {} for reading", "logs/ACTIVITY.LOG ",
       platform::Error::of(platform::ErrorKind::not_found), "",
       "cannot open \"logs/ACTIVITY.LOG \" for reading: No such file or directory"},
      {"cannot open {} for reading", "", platform::Error::of(platform::ErrorKind::not_found), "",
       "cannot open \"\" for reading: No such file or directory"},
      {"cannot create", " BULLETIN.TXT",
       platform::Error::of(platform::ErrorKind::permission_denied), "",
       "cannot create \" BULLETIN.TXT\": Permission denied"},
      {"cannot read",
       "quillory.cfg",
       {},
       "the file has 1 of the 5 lines it needs",
       "cannot read \"quillory.cfg\": the file has 1 of the 5 lines it needs"},
      {"cannot write", "ANSI.LNK", platform::Error::of(platform::ErrorKind::no_space),
       "symbolic link to \"/dev/full\"",
       "cannot write \"ANSI.LNK\": No space left on device (symbolic link to \"/dev/full\")"},
      {"file channel already open for",
       "file1.dat",
       {},
       "",
       "file channel already open for \"file1.dat\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Failure failure(c.what, c.path, c.error, c.detail);
    EXPECT_STREQ(failure.what(), c.message);
    EXPECT_EQ(failure.path(), c.path);
    EXPECT_EQ(failure.error(), c.error);
  }
}

TEST(FailureTest, FailureOnNoFileShowsNoQuotes) {
  EXPECT_STREQ(Failure("no such file channel 4", platform::Error{}).what(),
               "no such file channel 4");
  EXPECT_STREQ(Failure("mid_text", platform::Error{}, "argument out of range").what(),
               "mid_text: argument out of range");
  EXPECT_EQ(Failure("x", platform::Error{}).path(), "");
}

}  // namespace
}  // namespace quillory
