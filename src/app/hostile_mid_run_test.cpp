// The real program with its log as a FIFO, end to end: a FIFO log is read to
// its end, a second run while one is held in its scan is refused at once, and
// a work file spoiled between the stages (once the run's reset has removed
// it) fails the stage that opens it. Opening the FIFO waits until the test
// opens the other end, which it does only once the reset is over; it then
// acts and writes the log.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/hostile_board.h"
#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::Board;
using testing::bulletin_text;
using testing::cat;
using testing::complete_run_files;
using testing::download;
using testing::expect_tree;
using testing::kLogoff;
using testing::ProgramResult;
using testing::run_program;
using testing::StatusScreen;
using testing::Tree;
using testing::tree_of;
#ifndef _WIN32
using testing::expect_each_stage_fails;
using testing::run_with_fifo_log;
using testing::SpoiledStage;
#endif

#ifndef _WIN32

TEST(HostileInputTest, LogThatIsAFifoIsReadToItsEnd) {
  Board board;
  const std::string log = kLogoff + download("PIPE.ZIP") + download("PIPE.ZIP");
  const ProgramResult result = run_with_fifo_log(board, log);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  StatusScreen screen;
  screen.scan("12-01-94", "12-01-94", 2).sorting().creating();
  EXPECT_EQ(result.out, screen.snapshot());
  Tree files = complete_run_files(board, "", bulletin_text(board, "12-01-94", {{"PIPE.ZIP", 2}}));
  files["ACTIVITY.LOG"] = "<fifo>";
  expect_tree(board.dir.path(), files);
}

// A run started while another is in the middle of its scan (held there by
// its FIFO log) is refused at once: it shows nothing and changes no file, and
// the first run then completes with the right bulletins. No lock file stays.
TEST(HostileInputTest, SecondRunWhileOneIsUnderWayIsRefusedAtOnce) {
  Board board;
  const std::string log = kLogoff + download("PIPE.ZIP") + download("PIPE.ZIP");
  ProgramResult second;
  Tree before, after;
  std::chrono::steady_clock::duration took{};
  const ProgramResult first = run_with_fifo_log(board, log, [&] {
    before = tree_of(board.dir.path());
    const auto start = std::chrono::steady_clock::now();
    // A second run that went ahead would wait for the log too: the alarm
    // ends it, and the test fails instead of hanging.
    second = run_program(board.dir.path(), [] { ::alarm(10); });
    took = std::chrono::steady_clock::now() - start;
    after = tree_of(board.dir.path());
  });
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "quillory: another quillory run is using this directory\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(after, before);
  // At once: it did not wait for the first run, which waits for its log.
  EXPECT_LT(took, std::chrono::seconds(5));

  EXPECT_EQ(first.status, 0) << first.err;
  StatusScreen screen;
  screen.scan("12-01-94", "12-01-94", 2).sorting().creating();
  EXPECT_EQ(first.out, screen.snapshot());
  Tree files = complete_run_files(board, "", bulletin_text(board, "12-01-94", {{"PIPE.ZIP", 2}}));
  files["ACTIVITY.LOG"] = "<fifo>";
  expect_tree(board.dir.path(), files);
}

TEST(HostileInputTest, WorkFileThatIsADirectoryFailsTheStageThatOpensIt) {
  expect_each_stage_fails([](const fs::path& file) { fs::create_directory(file); },
                          [](const SpoiledStage& c) {
                            return cat({"quillory: cannot open \"", c.work_file, "\" for ", c.mode,
                                        ": Is a directory\n"});
                          },
                          "<directory>");
}

#else
POSIX_ONLY_TEST(HostileInputTest, LogThatIsAFifoIsReadToItsEnd, "FIFOs")
POSIX_ONLY_TEST(HostileInputTest, SecondRunWhileOneIsUnderWayIsRefusedAtOnce,
                "a FIFO as the log, to hold the first run; the Windows case is WindowsRun's")
POSIX_ONLY_TEST(HostileInputTest, WorkFileThatIsADirectoryFailsTheStageThatOpensIt,
                "a FIFO as the log, to act between the stages")
#endif

}  // namespace
}  // namespace quillory
