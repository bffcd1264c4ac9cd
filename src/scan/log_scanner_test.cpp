// The log scan over small logs: the since date, the running figures on the
// status screen, the download names recorded in file1.dat, and flat memory
// on an item larger than every buffer.
#include "scan/log_scanner.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no psapi library
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/failure.h"
#include "records/today.h"
#include "tally/name_tally.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

// The most memory the process has held so far, in KiB.
long peak_memory_kib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // in KiB
#endif
}

using testing::read_file;
using testing::write_file;

// What the scan reads and makes, as a run holds it.
struct ScanRun {
  std::string log_path;
  Channels files;
  Console screen;
  LogScan scan;
  NameTally names;
  // The scan's results under the names the tests use.
  Text& since_date = scan.since_date;
  bool& logoff_seen = scan.logoff_seen;
  float& downloads_found = scan.downloads_found;
};

void scan_log(ScanRun& run) { scan_log(run.log_path, run.files, run.screen, run.scan, run.names); }

class LogScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    state_.log_path = "ACTIVITY.LOG";
    state_.since_date = "12-23-2026";
    state_.screen.clear_screen();
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  void scan(const std::string& log) {
    write_file("ACTIVITY.LOG", log);
    scan_log(state_);
  }
  // Columns from..to (1-based) of a screen row.
  std::string screen_text(int row, int from, int to) const {
    return state_.screen.row_bytes(row).substr(static_cast<std::size_t>(from - 1),
                                               static_cast<std::size_t>(to - from + 1));
  }
  std::string blank_row() const { return std::string(Console::kColumns, ' '); }

  testing::TempDir dir_;
  std::filesystem::path previous_;
  ScanRun state_;
};

TEST_F(LogScannerTest, WorkedExampleOfFourItems) {
  scan(
      "SYSOP logged off at 12-01-94  22:15\r\n"
      "Downloaded file: FOOBAR.ZIP............\r\n"
      "JOHN DOE logged off at 12-02-94  09:30\r\n"
      "Downloaded file: FOOBAR.ZIP............\r\n");
  EXPECT_EQ(state_.since_date, "12-01-94");
  EXPECT_EQ(state_.downloads_found, 2);
  EXPECT_EQ(read_file("file1.dat"), "\"FOOBAR.ZIP\"\r\n\"FOOBAR.ZIP\"\r\n");
  EXPECT_EQ(screen_text(8, 31, 57), "Log Start Date Is: 12-01-94");
  EXPECT_EQ(screen_text(9, 31, 57), "Reading Data From: 12-02-94");
  EXPECT_EQ(screen_text(14, 34, 54), "Downloads Found = 2  ");
  // The last item was a download: the cursor follows the count.
  EXPECT_EQ(state_.screen.cursor_row(), 15);
  EXPECT_EQ(state_.screen.cursor_column(), 1);
  EXPECT_EQ(state_.screen.cell(14, 52).foreground, 14);
}

TEST_F(LogScannerTest, ShortDownloadFarOnReadsTheCellsALongOneLeft) {
  // The second download item is only the marker: its window reads the
  // cells the first left, which lies more than a buffer's length before
  // it, so those bytes are long gone from the buffer when it is taken.
  std::string log = "Downloaded file: FOO.ZIP.......\r\n";
  for (int k = 0; k < 1500; ++k) log += "JOHN DOE logged on at 01-01-90  00:10, 14400 baud\r\n";
  scan(log + "Downloaded file:\r\n");
  EXPECT_EQ(state_.downloads_found, 2);
  EXPECT_EQ(read_file("file1.dat"), "\"FOO.ZIP\"\r\n\"FOO.ZIP\"\r\n");
}

TEST_F(LogScannerTest, LastItemWithoutDownloadLeavesTheCursorBelowTheDate) {
  scan("Downloaded file: A.ZIP..........\r\nJOHN logged off at 12-02-94  09:30\r\n");
  EXPECT_EQ(screen_text(14, 34, 54), "Downloads Found = 1  ");
  EXPECT_EQ(state_.screen.cursor_row(), 10);
  EXPECT_EQ(state_.screen.foreground(), 14);
}

TEST_F(LogScannerTest, LogWithoutLogoffKeepsTodayAndShowsAnEmptyDate) {
  state_.since_date = today_text();
  scan("Downloaded file: A.ZIP..........\r\nother, activity\r\n");
  EXPECT_EQ(state_.since_date, today_text());
  EXPECT_EQ(state_.logoff_seen, 0);
  EXPECT_EQ(state_.screen.row_bytes(8), blank_row());
  EXPECT_EQ(screen_text(9, 31, 57), "Reading Data From:         ");
}

TEST_F(LogScannerTest, MarkersOnlyCountWholeAndInTheirOwnCase) {
  struct Case {
    const char* log;
    float downloads;
    float logoff_seen;
  };
  const Case cases[] = {
      {"Downloaded, file: A.ZIP......\r\nlogged, off at 12-01-94  22:15\r\n", 0, 0},  // split
      {"downloaded file: A.ZIP......\r\nLogged off at 12-01-94  22:15\r\n", 0, 0},    // case
      {"Downloaded file: Downloaded file: A.ZIP....\r\n", 1, 0},  // twice: one download
      {"X logged off at 12-01-94  22:15 Downloaded file: A.ZIP....\r\n", 1, 1},  // both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    ScanRun fresh;
    fresh.log_path = "ACTIVITY.LOG";
    write_file("ACTIVITY.LOG", c.log);
    std::filesystem::remove("file1.dat");
    scan_log(fresh);
    EXPECT_EQ(fresh.downloads_found, c.downloads);
    EXPECT_EQ(fresh.logoff_seen, c.logoff_seen);
  }
}

TEST_F(LogScannerTest, ShortLogoffItemGivesItsFirstEightCharacters) {
  scan("logged off at\r\n");
  EXPECT_EQ(state_.since_date, "logged o");
  EXPECT_EQ(screen_text(9, 50, 57), "logged o");
  EXPECT_EQ(screen_text(8, 50, 57), "logged o");
}

TEST_F(LogScannerTest, DownloadWithoutNameIsCountedButNotRecorded) {
  scan("Downloaded file: FOOBAR.ZIP   345 bytes\r\n");
  EXPECT_EQ(state_.downloads_found, 1);
  EXPECT_FALSE(std::filesystem::exists("file1.dat"));
}

TEST_F(LogScannerTest, EmptyLogShowsNothing) {
  scan("");
  EXPECT_EQ(state_.downloads_found, 0);
  for (int row : {8, 9, 14}) EXPECT_EQ(state_.screen.row_bytes(row), blank_row());
  EXPECT_EQ(state_.screen.cursor_row(), 1);
}

TEST_F(LogScannerTest, LogEndingInBlanksEndsTheScan) {
  scan("Downloaded file: A.ZIP..........\r\n     ");
  EXPECT_EQ(state_.downloads_found, 1);
  scan("      ");
  EXPECT_EQ(state_.downloads_found, 1);
}

TEST_F(LogScannerTest, EndOfDataMarkEndsTheLog) {
  scan(
      "Downloaded file: A.ZIP..........\r\n\x1A"
      "Downloaded file: B.ZIP..........\r\n");
  EXPECT_EQ(state_.downloads_found, 1);
  EXPECT_EQ(read_file("file1.dat"), "\"A.ZIP\"\r\n");
}

TEST_F(LogScannerTest, StrayQuoteMakesOneHugeItemInFlatMemory) {
  // The quote opens an item that runs to the end of the log: 64 MiB, far
  // more than any buffer of the scan.
  {
    // Written piece by piece, so that the test itself never holds it.
    std::ofstream out("ACTIVITY.LOG", std::ios::binary);
    out << "Downloaded file: A.ZIP..........\r\n\"";
    const std::string line = "Downloaded file: B.ZIP.......... and more text, logged off at\r\n";
    for (std::size_t written = 0; written < (64u << 20); written += line.size()) out << line;
    out << "12-31-94  23:59";
  }
  const long before = peak_memory_kib();
  scan_log(state_);
  const long after = peak_memory_kib();
  EXPECT_EQ(state_.downloads_found, 2);
  EXPECT_EQ(screen_text(9, 31, 57), "Reading Data From: 12-31-94");
  // Reading the item whole would add 64 MiB.
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, 8 * 1024);
}

#ifndef _WIN32

// A file-size limit of 0 for this test's process while it lives: every
// write to a file fails (EFBIG, SIGXFSZ ignored as the program ignores it).
// Work files are never written through a link, so /dev/full cannot stand in
// for a full disk there.
class NoRoomForFiles {
 public:
  // No file may grow past `limit` bytes: a write beyond it is cut short
  // there, and the next one refused.
  explicit NoRoomForFiles(rlim_t limit = 0) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_action_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous_;
    none.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoomForFiles() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_action_);
  }

 private:
  rlimit previous_{};
  void (*previous_action_)(int) = nullptr;
};

TEST_F(LogScannerTest, RefusedWritesEndTheScanAtTheFirstRecordThatDidNotFit) {
  // No record reaches file1.dat, so the scan ends as at the first download,
  // with the figures of that moment on the screen.
  std::string log;
  for (int i = 0; i < 5000; ++i) log += "Downloaded file: A.ZIP..........\r\n";
  log += "JOHN logged off at 12-02-94  09:30\r\n";
  write_file("ACTIVITY.LOG", log);
  {
    NoRoomForFiles limit;
    EXPECT_THROW(scan_log(state_), Failure);
  }
  EXPECT_EQ(state_.downloads_found, 1);
  EXPECT_EQ(screen_text(14, 34, 54), "Downloads Found = 1  ");
  EXPECT_EQ(state_.screen.row_bytes(8), blank_row());
  EXPECT_EQ(state_.screen.cursor_row(), 15);
}

TEST_F(LogScannerTest, WriteRefusedWhenTheListIsClosedIsTheFailureReported) {
  // Every record still waits in the buffer when the scan closes file1.dat;
  // the refused write is what ends the scan, named with its file and reason.
  write_file("ACTIVITY.LOG",
             "Downloaded file: A.ZIP..........\r\nDownloaded file: B.ZIP..........\r\n");
  try {
    NoRoomForFiles limit;
    scan_log(state_);
    ADD_FAILURE() << "the scan did not fail";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "cannot write \"file1.dat\": File too large");
  }
  EXPECT_EQ(state_.downloads_found, 1);
  EXPECT_EQ(screen_text(14, 34, 54), "Downloads Found = 1  ");
}

TEST_F(LogScannerTest, ScanEndedByARefusedWriteStillShowsTheLastLogoffDate) {
  // The screen shows the scan as it stood at the record that did not reach
  // the file, the last logoff's date included.
  write_file("ACTIVITY.LOG",
             "JOHN logged off at 12-02-94  09:30\r\nDownloaded file: A.ZIP..........\r\n");
  {
    NoRoomForFiles limit;
    EXPECT_THROW(scan_log(state_), Failure);
  }
  EXPECT_EQ(screen_text(9, 31, 57), "Reading Data From: 12-02-94");
}
TEST_F(LogScannerTest, WriteCutShortAtEveryRecordShowsTheFiguresOfThatRecord) {
  // Records, downloads without a name and logoff items, the records more
  // than file1.dat's buffer holds; what the screen showed at each record,
  // kept as the log is made.
  struct Shown {
    std::uint64_t end;  // of its record in file1.dat
    int downloads;
    std::string date;
  };
  std::vector<Shown> records;
  std::string log;
  std::uint64_t written = 0;
  int downloads = 0, logoffs = 0;
  std::string date;
  for (int i = 0; written < kDownloadListBuffer + 20000; ++i) {
    if (i % 7 == 3) {
      log += "Downloaded file: FOOBAR.ZIP   345 bytes\r\n";  // no name
      ++downloads;
    } else if (i % 5 == 1) {
      ++logoffs;
      date = (logoffs % 12 < 9 ? "0" : "") + std::to_string(logoffs % 12 + 1) + "-" +
             std::to_string(10 + logoffs % 18) + "-94";
      log += "JOHN logged off at " + date + "  09:30\r\n";
    } else {
      const std::string name = "F" + std::to_string(i % 997) + ".ZIP";
      log += "Downloaded file: " + name + "..........\r\n";
      ++downloads;
      written += name.size() + 4;
      records.push_back({written, downloads, date});
    }
  }
  write_file("ACTIVITY.LOG", log);
  std::vector<std::uint64_t> limits;
  for (std::uint64_t at = 0; at < 300; ++at) limits.push_back(at);
  for (std::uint64_t at = kDownloadListBuffer - 300; at < kDownloadListBuffer + 300; ++at)
    limits.push_back(at);
  for (std::uint64_t at = 300; at < written; at += 997) limits.push_back(at);
  for (const std::uint64_t limit : limits) {
    SCOPED_TRACE(limit);
    std::filesystem::remove("file1.dat");
    ScanRun run;
    run.log_path = "ACTIVITY.LOG";
    run.screen.clear_screen();
    {
      NoRoomForFiles room(limit);
      EXPECT_THROW(scan_log(run), Failure);
    }
    const Shown& first_cut = *std::find_if(records.begin(), records.end(),
                                           [&](const Shown& r) { return r.end > limit; });
    EXPECT_EQ(run.downloads_found, first_cut.downloads);
    const std::string shown = run.screen.row_bytes(14).substr(33, 30);
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1),
              "Downloads Found = " + std::to_string(first_cut.downloads));
    EXPECT_EQ(
        run.screen.row_bytes(9).substr(30, 27),
        "Reading Data From: " + (first_cut.date.empty() ? std::string(8, ' ') : first_cut.date));
    if (::testing::Test::HasFailure()) return;
  }
}
#else
POSIX_ONLY_TEST_F(LogScannerTest, WriteCutShortAtEveryRecordShowsTheFiguresOfThatRecord,
                  "a file-size limit")
POSIX_ONLY_TEST_F(LogScannerTest, RefusedWritesEndTheScanAtTheFirstRecordThatDidNotFit,
                  "a file-size limit")
POSIX_ONLY_TEST_F(LogScannerTest, WriteRefusedWhenTheListIsClosedIsTheFailureReported,
                  "a file-size limit")
POSIX_ONLY_TEST_F(LogScannerTest, ScanEndedByARefusedWriteStillShowsTheLastLogoffDate,
                  "a file-size limit")
#endif

}  // namespace
}  // namespace quillory
