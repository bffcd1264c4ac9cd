// End-to-end runs of the real program on a whole board: what a complete run
// leaves, and runs that end without the bulletins or without their screen.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/program_runner.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

TEST(CompleteRunTest, ExampleBoardGetsBothBulletinsAndKeepsNoWorkFile) {
  TempDir dir;
  testing::copy_example_board(dir.path());
  const auto result = run_program(dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      testing::directory_entries(dir.path()),
      (std::vector<std::string>{"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"}));
  // A 19-character board name and an 8-character date.
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT").size(), 2329u + 19 + 8);
  EXPECT_EQ(read_file(dir / "BULLETIN.ANS").size(), 3648u + 2 * (19 + 8));
  const std::string pad(17, ' ');
  EXPECT_EQ(result.out, pad + testing::title_line() + "\n\n" + pad +
                            "      Top 60 download bulletins for BBS SysOps\n\n" + pad +
                            "Copyright (c) 2026 The Quillory Authors, MIT License\n\n\n" +
                            std::string(30, ' ') + "Log Start Date Is: 12-01-94\n" +
                            std::string(30, ' ') + "Reading Data From: 12-28-94\n\n\n" +
                            std::string(22, ' ') + " Sorting file information, Please wait...\n\n" +
                            std::string(33, ' ') + "Downloads Found = 276\n\n\n\n" +
                            std::string(32, ' ') + "Creating MONO Bulletin.\n" +
                            std::string(32, ' ') + "Creating ANSI Bulletin.\n");
}

// The final screen is what a caller asked to see: a standard output that
// refuses it (a reader that has gone, a full disk) fails the run with one
// line, after both bulletins were put in place.
TEST(CompleteRunTest, FinalScreenThatCannotBeWrittenFailsWithBothBulletinsNew) {
  TempDir reference;
  testing::copy_example_board(reference.path());
  ASSERT_EQ(run_program(reference.path()).status, 0);
  struct Case {
    const char* name;
    const char* reason;  // POSIX
  };
  for (const Case& c : {Case{"closed pipe", "Broken pipe"},
#ifndef _WIN32
                        Case{"/dev/full", "No space left on device"}
#endif
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::copy_example_board(dir.path());
#ifdef _WIN32
    const auto result = testing::run_program_with_output_closed(dir.path());
#else
    const bool full = std::string_view(c.name) == "/dev/full";
    const auto result = run_program(dir.path(), [full] {
      int ends[2];
      if (full) {
        ends[1] = ::open("/dev/full", O_WRONLY);
        if (ends[1] < 0) ::_exit(125);
      } else {
        if (::pipe(ends) != 0) ::_exit(125);
        ::close(ends[0]);
      }
      ::dup2(ends[1], 1);
    });
#endif
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
#ifdef _WIN32
    EXPECT_TRUE(result.err.starts_with("quillory: cannot write to standard output: "))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
#else
    EXPECT_EQ(result.err,
              std::string("quillory: cannot write to standard output: ") + c.reason + "\n");
#endif
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), read_file(reference / "BULLETIN.TXT"));
    EXPECT_EQ(read_file(dir / "BULLETIN.ANS"), read_file(reference / "BULLETIN.ANS"));
  }
}

#ifndef _WIN32
// After a failure the run's line is the one said: a snapshot that cannot be
// written adds no second line.
TEST(CompleteRunTest, FailureWithAnUnwritableSnapshotGivesOneLine) {
  TempDir dir;
  write_file(dir / "quillory.cfg",
             testing::configuration_text("B", "S", "MISSING.LOG", "BULLETIN.ANS", "BULLETIN.TXT"));
  const auto result = run_program(dir.path(), [] {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, 1) < 0) ::_exit(125);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "quillory: cannot open \"MISSING.LOG\" for reading: No such file or directory\n");
}
#endif

TEST(CompleteRunTest, DownloadsWithoutAnyNameFailPlainly) {
  TempDir dir;
  write_file(dir / "quillory.cfg",
             testing::configuration_text("B", "S", "ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT"));
  write_file(dir / "ACTIVITY.LOG", "Downloaded file: FOOBAR.ZIP   345 bytes\r\n");
  write_file(dir / "BULLETIN.TXT", "yesterday's bulletin\r\n");
  const auto result = run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  // The cause is in the log, which the line names.
  EXPECT_EQ(result.err,
            "quillory: \"ACTIVITY.LOG\": downloads were found, but no download name could be "
            "taken from any of them\n");
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), "yesterday's bulletin\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "BULLETIN.ANS"));
}

}  // namespace
}  // namespace quillory
