// The real program with its log as a FIFO, end to end: a FIFO log is read to
// its end, a second run while one is held in its scan is refused at once, and
// a work file spoiled between the stages (once the run's reset has removed
// it) fails the stage that opens it. Opening the FIFO waits until the test
// opens the other end, which it does only once the reset is over; it then
// acts and writes the log. And a log changed while the scan reads it (by the
// fault seam, at the scan's n-th read): cut short, it fails the run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/board.h"
#include "testing/fault_seam.h"
#include "testing/hostile_board.h"
#include "testing/literal_line_ends.h"
#include "testing/lock_refusal.h"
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
using testing::Listed;
using testing::ProgramResult;
using testing::read_file;
using testing::run_program;
using testing::set_up_with_yesterdays_bulletins;
using testing::StatusScreen;
using testing::Tree;
using testing::tree_of;
using testing::untouched_files;
using testing::write_file;
#ifndef _WIN32
using testing::expect_each_stage_fails;
using testing::name_records;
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

// A FIFO cannot be read again, so its line ends are all counted as it is
// read: one whose LFs alone are as many as its CRs fails as a file would.
TEST(HostileInputTest, FifoLogWithLineFeedEndsAloneFailsOnceScanned) {
  Board board;
  const std::string log = kLogoff + "a\nb\n" + download("PIPE.ZIP");
  const ProgramResult result = run_with_fifo_log(board, log);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "quillory: \"ACTIVITY.LOG\": 2 of its line ends are LF alone; the log's lines must "
            "end with CR LF\n");
  StatusScreen screen;
  screen.scan("12-01-94", "12-01-94", 1);
  EXPECT_EQ(result.out, screen.snapshot());
}

// A run started while another is in the middle of its scan (held there by
// its FIFO log) is refused at once: it shows nothing and changes no file, and
// the first run then completes with the right bulletins. No lock file stays.
// Replacing quillory.cfg by a rename first (as sed -i and most editors save
// it) lets no second run in either.
TEST(HostileInputTest, SecondRunWhileOneIsUnderWayIsRefusedAtOnce) {
  for (const bool configuration_replaced : {false, true}) {
    SCOPED_TRACE(configuration_replaced ? "quillory.cfg replaced by a rename" : "as it was");
    Board board;
    const std::string log = kLogoff + download("PIPE.ZIP") + download("PIPE.ZIP");
    ProgramResult second;
    Tree before, after;
    std::chrono::steady_clock::duration took{};
    const ProgramResult first = run_with_fifo_log(board, log, [&] {
      if (configuration_replaced) {
        const fs::path cfg = board.dir / "quillory.cfg";
        write_file(board.dir / "quillory.cfg.new", read_file(cfg));
        if (::rename((board.dir / "quillory.cfg.new").c_str(), cfg.c_str()) != 0) {
          ADD_FAILURE() << "rename: " << std::strerror(errno);
        }
      }
      before = tree_of(board.dir.path());
      const auto start = std::chrono::steady_clock::now();
      // A second run that went ahead would wait for the log too: the alarm
      // ends it, and the test fails instead of hanging.
      second = run_program(board.dir.path(), [] { ::alarm(10); });
      took = std::chrono::steady_clock::now() - start;
      after = tree_of(board.dir.path());
    });
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(testing::is_lock_refusal(second.err));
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
}

// A log cut while the scan reads it (a rotation by truncation) would give
// bulletins of part of it, matching neither the log before nor the log
// after: once the scan is over, a log that is now shorter than it was when
// it was opened, or than what was read, fails, before anything is counted
// and before its line ends are judged; the screen shows the scan. So does
// one cut ahead of the scan, which then reads to the new end, and one cut
// beyond a 0x1A that ended its data. A log that grew, or one rotated by a
// rename, is read as always. The log is changed just before the scan's
// n-th read of it.
TEST(HostileInputTest, LogCutWhileItWasReadFailsOnceScanned) {
  namespace faults = testing::faults;
  // The first read of the scan (64 KiB) ends exactly after the 1637th
  // download of ONE.ZIP; 2000 of TWO.ZIP follow. Each download line is 40
  // bytes, the note line 19.
  std::string log = kLogoff + "Hostile test note\r\n";
  for (int i = 0; i < 1637; ++i) log += download("ONE.ZIP");
  ASSERT_EQ(log.size(), 65536u);
  const std::string first_read = log;
  for (int i = 0; i < 2000; ++i) log += download("TWO.ZIP");
  std::string lf_log;  // LF line ends alone, also longer than one read
  while (lf_log.size() < 200 * 1024) lf_log += "JOHN logged off at 12-02-94  09:30\n";
  // Its data end at a 0x1A within the first read.
  const std::string marked_log = first_read + "\x1A" + log.substr(first_read.size());
  const std::string shrank =
      "quillory: \"ACTIVITY.LOG\": it shrank while it was read; the log must not be truncated "
      "while a run reads it\n";
  const std::string added = download("NEW.ZIP") + download("NEW.ZIP");
  // file1.dat after the downloads of ONE.ZIP and `two` of TWO.ZIP.
  auto records = [](int two) {
    std::vector<std::string> names(1637, "ONE.ZIP");
    names.insert(names.end(), static_cast<std::size_t>(two), "TWO.ZIP");
    return name_records(names);
  };

  struct Case {
    const char* name;
    std::string log;
    int nth_read;
    std::function<void(const fs::path& dir)> change;
    std::string err;  // empty: a complete run
    std::function<void(StatusScreen&)> screen;
    std::vector<Listed> listed;  // for a complete run
    Tree files;                  // besides the board's own (the log as the change left it)
  };
  auto cut_to = [](std::uint64_t size) {
    return [size](const fs::path& dir) { fs::resize_file(dir / "ACTIVITY.LOG", size); };
  };
  auto scanned = [](int downloads) {
    return [downloads](StatusScreen& s) { s.scan("12-01-94", "12-01-94", downloads); };
  };
  const Case cases[] = {
      {"emptied after the first read",
       log,
       2,
       cut_to(0),
       shrank,
       scanned(1637),
       {},
       {{"file1.dat", records(0)}, {"ACTIVITY.LOG", ""}}},
      {"cut one line short of the first read",
       log,
       2,
       cut_to(65536 - 40),
       shrank,
       scanned(1637),
       {},
       {{"file1.dat", records(0)}, {"ACTIVITY.LOG", first_read.substr(0, 65496)}}},
      {"cut to exactly what was read",
       log,
       2,
       cut_to(65536),
       shrank,
       scanned(1637),
       {},
       {{"file1.dat", records(0)}, {"ACTIVITY.LOG", first_read}}},
      // Cut ahead of the scan, which reads on to the new end.
      {"cut one line ahead of the scan",
       log,
       2,
       cut_to(65536 + 40),
       shrank,
       scanned(1638),
       {},
       {{"file1.dat", records(1)}, {"ACTIVITY.LOG", log.substr(0, 65536 + 40)}}},
      {"cut to 90 % of the log, ahead of the scan",
       log,
       2,
       cut_to(65536 + 1700 * 40),
       shrank,
       scanned(1637 + 1700),
       {},
       {{"file1.dat", records(1700)}, {"ACTIVITY.LOG", log.substr(0, 65536 + 1700 * 40)}}},
      // The last line keeps its CR, which ends its item.
      {"cut one byte short of its end",
       log,
       2,
       cut_to(log.size() - 1),
       shrank,
       scanned(3637),
       {},
       {{"file1.dat", records(2000)}, {"ACTIVITY.LOG", log.substr(0, log.size() - 1)}}},
      // The scan reads nothing after the 0x1A, but the log it read has
      // changed under it.
      {"cut beyond the 0x1A that ends its data",
       marked_log,
       1,
       cut_to(65536 + 1 + 400),
       shrank,
       scanned(1637),
       {},
       {{"file1.dat", records(0)}, {"ACTIVITY.LOG", marked_log.substr(0, 65536 + 1 + 400)}}},
      // Its lines run together into one item, here cut where the read
      // ended, in the middle of a "JOHN logged off" line.
      {"with LF line ends alone, emptied",
       lf_log,
       2,
       cut_to(0),
       shrank,
       [](StatusScreen& s) { s.scan("JOHN log", "JOHN log", 0); },
       {},
       {{"ACTIVITY.LOG", ""}}},
      // Nothing was read, and nothing is counted.
      {"emptied before the first read",
       log,
       1,
       cut_to(0),
       shrank,
       [](StatusScreen& s) { s.analyzing(); },
       {},
       {{"ACTIVITY.LOG", ""}}},
      {"grown while it was read",
       log,
       2,
       [&](const fs::path& dir) {
         std::ofstream(dir / "ACTIVITY.LOG", std::ios::binary | std::ios::app) << added;
       },
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3639).sorting().creating(); },
       {{"TWO.ZIP", 2000}, {"ONE.ZIP", 1637}, {"NEW.ZIP", 2}},
       {{"ACTIVITY.LOG", log + added}}},
      {"rotated by a rename",
       log,
       2,
       [](const fs::path& dir) {
         fs::rename(dir / "ACTIVITY.LOG", dir / "ACTIVITY.OLD");
         write_file(dir / "ACTIVITY.LOG", "");
       },
       "",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3637).sorting().creating(); },
       {{"TWO.ZIP", 2000}, {"ONE.ZIP", 1637}},
       {{"ACTIVITY.LOG", ""}, {"ACTIVITY.OLD", log}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    set_up_with_yesterdays_bulletins(board, c.log);
    const fs::path dir = board.dir.path();
    const ProgramResult result = faults::run_in_process(
        dir, {}, {{faults::Call::read, c.nth_read, "ACTIVITY.LOG", 0, [&] { c.change(dir); }}});
    const bool complete = c.err.empty() && !c.listed.empty();
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    StatusScreen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = complete
                     ? complete_run_files(board, "", bulletin_text(board, "12-01-94", c.listed))
                     : untouched_files(board, "");
    for (const auto& [name, bytes] : c.files) files[name] = bytes;
    expect_tree(dir, files);
  }
}

// A file of /proc or /sys reads as 0 bytes, or a page, whatever it holds:
// such a log is read as a device, never said to have shrunk. Its text ends
// its lines with LF alone, which fails it as any such log.
TEST(HostileInputTest, LogOnProcOrSysIsReadAsADevice) {
  for (const char* path : {"/proc/version", "/sys/devices/system/cpu/online"}) {
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(path);
    Board board;
    board.log_path = path;
    write_file(board.dir / "quillory.cfg", board.configuration());
    testing::write_yesterdays_bulletins(board);
    const std::uint64_t line_feeds = literal::line_ends_of(read_file(path)).loose_line_feeds;
    ASSERT_GT(line_feeds, 0u);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, cat({"quillory: \"", path, "\": ", std::to_string(line_feeds),
                               line_feeds == 1 ? " of its line ends is" : " of its line ends are",
                               " LF alone; the log's lines must end with CR LF\n"}));
    Tree files = untouched_files(board, "");
    files.erase(path);
    expect_tree(board.dir.path(), files);
  }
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
      // The registry makes the file and opens it again for the scan's
      // writes, which a replacement between the two fails at once ("cannot
      // create"); this case is about the count's open, so it acts once the
      // scan has nothing left to do but wait for the rest of the log.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
POSIX_ONLY_TEST(HostileInputTest, LogThatShrankWhileItWasReadFailsOnceScanned,
                "the fault seam replaces C library calls of an ELF program")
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
