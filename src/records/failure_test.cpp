#include "records/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace quillory {
namespace {

TEST(FailureTest, MessageShowsThePathInQuotesWhereTheOperationPutsIt) {
  struct Case {
    const char* what;
    std::string path;
    int error;
    const char* detail;
    const char* message;
  };
  const Case cases[] = {
      {"cannot open {} for reading", "logs/ACTIVITY.LOG ", ENOENT, "",
       "cannot open \"logs/ACTIVITY.LOG \" for reading: No such file or directory"},
      {"cannot open {} for reading", "", ENOENT, "",
       "cannot open \"\" for reading: No such file or directory"},
      {"cannot create", " BULLETIN.TXT", EACCES, "",
       "cannot create \" BULLETIN.TXT\": Permission denied"},
      {"cannot read", "quillory.cfg", 0, "the file has 1 of the 5 lines it needs",
       "cannot read \"quillory.cfg\": the file has 1 of the 5 lines it needs"},
      {"cannot write", "ANSI.LNK", ENOSPC, "symbolic link to \"/dev/full\"",
       "cannot write \"ANSI.LNK\": No space left on device (symbolic link to \"/dev/full\")"},
      {"file channel already open for", "file1.dat", 0, "",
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
  EXPECT_STREQ(Failure("no such file channel 4", 0).what(), "no such file channel 4");
  EXPECT_STREQ(Failure("mid_text", 0, "argument out of range").what(),
               "mid_text: argument out of range");
  EXPECT_EQ(Failure("x", 0).path(), "");
}

}  // namespace
}  // namespace quillory
