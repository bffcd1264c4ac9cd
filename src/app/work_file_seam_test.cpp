// The work files between two opens of a run: a file put in place of one the
// run made (a rename over it, just before the open) is refused by that open,
// so no forged record is counted, thinned or published. The fault seam acts
// at the open itself, where no FIFO log can hold the run.
#include <gtest/gtest.h>

#include "testing/posix_only.h"

#ifndef _WIN32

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

}  // namespace
}  // namespace quillory

#else
POSIX_ONLY_TEST(WorkFileSeam, WorkFileReplacedBeforeALaterOpenFailsThatOpen, "the fault seam")
#endif
