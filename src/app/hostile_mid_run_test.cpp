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
#include <functional>
#include <string>
#include <thread>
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
using testing::untouched_files;
using testing::write_file;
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

// The run creates each work file exclusively at its first open after the
// reset: whatever another user put at its name meanwhile (a directory, a
// file of forged counts, a FIFO that would hold the run for good) fails the
// stage that would make it, and is neither read, counted nor waited for.
std::string planted_at_work_file(const SpoiledStage& c) {
  return cat({"quillory: cannot create \"", c.work_file,
              "\": another program put something in its place during the run\n"});
}

TEST(HostileInputTest, WorkFileThatIsADirectoryFailsTheStageThatOpensIt) {
  expect_each_stage_fails([](const fs::path& file) { fs::create_directory(file); },
                          planted_at_work_file, "<directory>");
}

TEST(HostileInputTest, ForgedWorkFilePlantedAfterTheResetIsNeverCountedOrPublished) {
  std::string forged;
  for (int i = 0; i < 500; ++i) forged += "\"EVIL.ZIP\",50000\r\n";
  expect_each_stage_fails([&](const fs::path& file) { write_file(file, forged); },
                          planted_at_work_file, forged);
}

TEST(HostileInputTest, FifoPlantedAtAWorkFilesNameAfterTheResetDoesNotHoldTheRun) {
  expect_each_stage_fails([](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); },
                          planted_at_work_file, "<fifo>");
}

// file1.dat is made at the scan's first record and read back by the
// counting stage: a file, FIFO or link put in its place in between (here
// while the FIFO log holds the scan) fails the counting's open, and the
// forged counts are not published.
TEST(HostileInputTest, DownloadListReplacedDuringTheScanFailsTheCount) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> replace;
    std::string reason;
    std::string shown;
  };
  std::string forged;
  for (int i = 0; i < 500; ++i) forged += "\"EVIL.ZIP\"\r\n";
  const std::string not_ours = "another program put something in its place during the run";
  const Case cases[] = {
      {"a forged file renamed over it",
       [&](const fs::path& file) {
         write_file(file.string() + ".new", forged);
         fs::rename(file.string() + ".new", file);
       },
       not_ours, forged},
      {"a FIFO",
       [](const fs::path& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
       },
       not_ours, "<fifo>"},
      {"a link to a forged file",
       [&](const fs::path& file) {
         write_file(file.string() + ".evil", forged);
         fs::remove(file);
         fs::create_symlink("file1.dat.evil", file);
       },
       "it is a symbolic link, and work files are never used through one", "-> file1.dat.evil"},
  };
  const std::string first = kLogoff + download("A.ZIP");
  const std::string rest = download("B.ZIP") + download("A.ZIP");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    const fs::path list = board.dir / "file1.dat";
    const ProgramResult result = run_with_fifo_log(board, first + rest, {}, {}, first, [&] {
      // The scan has made file1.dat by its first record.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!fs::exists(list) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      c.replace(list);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot open \"file1.dat\" for reading: " + c.reason + "\n");
    StatusScreen screen;
    screen.scan("12-01-94", "12-01-94", 3).counting();
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = untouched_files(board, "");
    files["ACTIVITY.LOG"] = "<fifo>";
    files["file1.dat"] = c.shown;
    if (c.shown.starts_with("->")) files["file1.dat.evil"] = forged;
    expect_tree(board.dir.path(), files);
  }
}

#else
POSIX_ONLY_TEST(HostileInputTest, LogThatIsAFifoIsReadToItsEnd, "FIFOs")
POSIX_ONLY_TEST(HostileInputTest, SecondRunWhileOneIsUnderWayIsRefusedAtOnce,
                "a FIFO as the log, to hold the first run; the Windows case is WindowsRun's")
POSIX_ONLY_TEST(HostileInputTest, WorkFileThatIsADirectoryFailsTheStageThatOpensIt,
                "a FIFO as the log, to act between the stages")
POSIX_ONLY_TEST(HostileInputTest, ForgedWorkFilePlantedAfterTheResetIsNeverCountedOrPublished,
                "a FIFO as the log, to act between the stages")
POSIX_ONLY_TEST(HostileInputTest, FifoPlantedAtAWorkFilesNameAfterTheResetDoesNotHoldTheRun,
                "FIFOs")
POSIX_ONLY_TEST(HostileInputTest, DownloadListReplacedDuringTheScanFailsTheCount,
                "a FIFO as the log, to act between the stages")
#endif

}  // namespace
}  // namespace quillory
