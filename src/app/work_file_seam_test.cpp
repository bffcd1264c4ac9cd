// The work files between two opens of a run: a file put in place of one the
// run made (a rename over it, just before the open, or a new file made once
// the run has closed it) is refused, so no forged record is counted, thinned
// or published. The fault seam acts at the open or the close itself, where
// no FIFO log can hold the run.
#include <gtest/gtest.h>

#include "testing/posix_only.h"

#ifndef _WIN32

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/fault_seam.h"
#include "testing/log_text.h"
#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
namespace faults = testing::faults;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(WorkFileSeam, WorkFileReplacedBeforeALaterOpenFailsThatOpen) {
  struct Case {
    const char* name;
    const char* work_file;
    // Which open of the work file in the run: the reset's is the first, and
    // the run's first open of it makes two, its creation and the open of it
    // as created.
    int open;
    std::string log;
    std::string message;
  };
  std::string thinning = testing::kLogoff;
  for (int i = 1; i <= 201; ++i) thinning += testing::download("N" + std::to_string(i) + ".ZIP");
  thinning += testing::download("N7.ZIP");
  const std::string few =
      testing::kLogoff + testing::download("A.ZIP") + testing::download("B.ZIP");
  const std::string not_ours = ": another program put something in its place during the run\n";
  const Case cases[] = {
      // Made by the counting stage, read back by the recount.
      {"the recount's read", "file3.dat", 4, few,
       "quillory: cannot open \"file3.dat\" for reading" + not_ours},
      // Made by the ranking, read back at once.
      {"the ranking's read", "file4.dat", 4, few,
       "quillory: cannot open \"file4.dat\" for reading" + not_ours},
      // Made by the thinning pass, read by its copy.
      {"the copy's read", "file5.dat", 4, thinning,
       "quillory: cannot open \"file5.dat\" for reading" + not_ours},
      // Written over by the copy.
      {"the copy's write", "file3.dat", 7, thinning,
       "quillory: cannot open \"file3.dat\" for writing" + not_ours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "quillory.cfg", testing::configuration_text("B", "S", "ACTIVITY.LOG",
                                                                 "BULLETIN.ANS", "BULLETIN.TXT"));
    write_file(dir / "ACTIVITY.LOG", c.log);
    write_file(dir / "BULLETIN.TXT", "yesterday's\r\n");
    const fs::path work_file = dir / c.work_file;
    const fs::path forged = dir / "forged.tmp";
    const faults::Fault replace{faults::Call::open, c.open, c.work_file, 0, [&] {
                                  write_file(forged, "\"EVIL.ZIP\",50000\r\n");
                                  std::rename(forged.c_str(), work_file.c_str());
                                }};
    const testing::ProgramResult result = faults::run_in_process(dir.path(), {"-q"}, {replace});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), "yesterday's\r\n");
    EXPECT_FALSE(fs::exists(dir / "BULLETIN.ANS"));
  }
}

// The run holds each work file it made open until it deletes it, so a file
// made in its place once the run has closed it cannot take its identity: a
// file system such as ext4 hands the freed inode number of a file that
// nobody holds to the next file made there, and a check of the number alone
// would take the new file for the run's. At every close of a work file, the
// file is removed and another made in its place: the run fails, or never
// opens it again; it never counts it.
TEST(WorkFileSeam, FileMadeInPlaceOfAClosedWorkFileIsNeverCounted) {
  std::string log = testing::kLogoff;
  for (int i = 1; i <= 201; ++i) log += testing::download("N" + std::to_string(i) + ".ZIP");
  log += testing::download("N7.ZIP");
  auto set_up = [&](const fs::path& dir) {
    write_file(dir / "quillory.cfg", testing::configuration_text("B", "S", "ACTIVITY.LOG",
                                                                 "BULLETIN.ANS", "BULLETIN.TXT"));
    write_file(dir / "ACTIVITY.LOG", log);
    write_file(dir / "BULLETIN.TXT", "yesterday's\r\n");
  };
  TempDir honest_dir;
  set_up(honest_dir.path());
  const testing::ProgramResult honest = faults::run_in_process(honest_dir.path(), {"-q"}, {});
  ASSERT_EQ(honest.status, 0) << honest.err;
  const std::string honest_mono = read_file(honest_dir / "BULLETIN.TXT");
  const std::string honest_ansi = read_file(honest_dir / "BULLETIN.ANS");

  const std::string forged_names = "\"EVIL.ZIP\"\r\n\"EVIL.ZIP\"\r\n";
  const std::string forged_counts = "\"EVIL.ZIP\",50000\r\n";
  for (const char* work_file : {"file1.dat", "file2.dat", "file3.dat", "file4.dat", "file5.dat"}) {
    const bool names_only =
        work_file == std::string("file1.dat") || work_file == std::string("file2.dat");
    int fired = 0;
    for (int close = 1; close <= 100; ++close) {
      SCOPED_TRACE(std::string(work_file) + ", close " + std::to_string(close));
      TempDir dir;
      set_up(dir.path());
      const fs::path path = dir / work_file;
      const fs::path marker = dir / "replaced.mark";
      const faults::Fault replace{faults::Call::close,
                                  close,
                                  work_file,
                                  0,
                                  [&] {
                                    ::unlink(path.c_str());
                                    write_file(path, names_only ? forged_names : forged_counts);
                                    write_file(marker, "");
                                  },
                                  true};
      const testing::ProgramResult result = faults::run_in_process(dir.path(), {"-q"}, {replace});
      if (!fs::exists(marker)) break;
      ++fired;
      // Today's honest bulletins, or (when the run failed before them)
      // yesterday's: never any other.
      const bool published = read_file(dir / "BULLETIN.TXT") == honest_mono;
      EXPECT_TRUE(published || read_file(dir / "BULLETIN.TXT") == "yesterday's\r\n");
      EXPECT_TRUE(published ? read_file(dir / "BULLETIN.ANS") == honest_ansi
                            : !fs::exists(dir / "BULLETIN.ANS"));
      if (result.status == 0) {
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(published);
      } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(work_file), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("another program put something in its place during the run"),
                  std::string::npos)
            << result.err;
      }
    }
    // The reset's close and the run's own: at least two of each work file.
    EXPECT_GE(fired, 2) << work_file;
  }
}

}  // namespace
}  // namespace quillory

#else
POSIX_ONLY_TEST(WorkFileSeam, WorkFileReplacedBeforeALaterOpenFailsThatOpen, "the fault seam")
POSIX_ONLY_TEST(WorkFileSeam, FileMadeInPlaceOfAClosedWorkFileIsNeverCounted, "the fault seam")
#endif
