// End-to-end runs of the real program on a whole board: what a complete run
// leaves, and runs that end without the bulletins or without their screen.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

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

TEST(CompleteRunTest, ClosedStandardOutputDoesNotStopTheRun) {
  // A maintenance script may pipe the output into a reader that has gone:
  // the final screen cannot be written, but the run still completes.
  TempDir dir;
  testing::copy_example_board(dir.path());
#ifdef _WIN32
  const auto result = testing::run_program_with_output_closed(dir.path());
#else
  const auto result = run_program(dir.path(), [] {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(125);
    ::close(ends[0]);
    ::dup2(ends[1], 1);
  });
#endif
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "BULLETIN.TXT"));
  EXPECT_TRUE(std::filesystem::exists(dir / "BULLETIN.ANS"));
}

TEST(CompleteRunTest, DownloadsWithoutAnyNameFailPlainly) {
  TempDir dir;
  write_file(dir / "quillory.cfg",
             testing::configuration_text("B", "S", "ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT"));
  write_file(dir / "ACTIVITY.LOG", "Downloaded file: FOOBAR.ZIP   345 bytes\r\n");
  write_file(dir / "BULLETIN.TXT", "yesterday's bulletin\r\n");
  const auto result = run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no download name could be taken"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), "yesterday's bulletin\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "BULLETIN.ANS"));
}

}  // namespace
}  // namespace quillory
