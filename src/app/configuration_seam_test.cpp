// quillory.cfg replaced between the look at its kind and the read: a FIFO
// put there then must not hold the run (and, through its lock, every later
// night). The fault seam acts just before the read's open, a moment no FIFO
// log can reach.
#include <gtest/gtest.h>

#include "testing/posix_only.h"

#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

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

TEST(ConfigurationSeam, FifoPutAtTheNameAfterItsKindWasSeenDoesNotHoldTheRun) {
  for (const char* option : {"-q", "--check"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    write_file(dir / "quillory.cfg", testing::configuration_text("B", "S", "ACTIVITY.LOG",
                                                                 "BULLETIN.ANS", "BULLETIN.TXT"));
    write_file(dir / "ACTIVITY.LOG", testing::kLogoff + testing::download("A.ZIP"));
    write_file(dir / "BULLETIN.TXT", "yesterday's\r\n");
    const fs::path cfg = dir / "quillory.cfg";
    // The first open of quillory.cfg is the look at its kind; the second is
    // the read's.
    const faults::Fault swap{faults::Call::open, 2, "quillory.cfg", 0, [&] {
                               ::alarm(20);  // a wait ends the child, not ctest
                               fs::remove(cfg);
                               ASSERT_EQ(::mkfifo(cfg.c_str(), 0644), 0);
                             }};
    const testing::ProgramResult result = faults::run_in_process(dir.path(), {option}, {swap});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    // The FIFO, opened without waiting and with no writer, reads as empty.
    EXPECT_EQ(result.err,
              "quillory: cannot read \"quillory.cfg\": the file has 0 of the 5 lines it needs\n");
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), "yesterday's\r\n");
    EXPECT_FALSE(fs::exists(dir / "BULLETIN.ANS"));
  }
}

}  // namespace
}  // namespace quillory

#else

POSIX_ONLY_TEST(ConfigurationSeam, FifoPutAtTheNameAfterItsKindWasSeenDoesNotHoldTheRun,
                "the fault seam replaces C library calls of an ELF program")

#endif
