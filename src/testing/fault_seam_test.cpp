// The fault seam itself: a fault fires at the use it names, on the path it
// names, once; an action runs first; a run in process meets the fault.
#include "testing/fault_seam.h"

#include <gtest/gtest.h>

#include "testing/posix_only.h"

#ifndef _WIN32

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "testing/temp_dir.h"

namespace quillory {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace faults = testing::faults;

class FaultSeam : public ::testing::Test {
 protected:
  void TearDown() override { faults::disarm_all(); }
  TempDir dir;
};

TEST_F(FaultSeam, FiresAtTheNthMatchingUseOnceAndLeavesTheFileAlone) {
  write_file(dir.path("a"), "A");
  write_file(dir.path("b"), "B");
  faults::arm({faults::Call::rename, 2, "/b", EBUSY, {}});
  // Another path does not count; the first use of "b" is made.
  EXPECT_EQ(std::rename(dir.path("a").c_str(), dir.path("c").c_str()), 0);
  EXPECT_EQ(std::rename(dir.path("c").c_str(), dir.path("b").c_str()), 0);
  write_file(dir.path("a"), "A2");
  errno = 0;
  EXPECT_EQ(std::rename(dir.path("a").c_str(), dir.path("b").c_str()), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(read_file(dir.path("b")), "A");
  EXPECT_EQ(read_file(dir.path("a")), "A2");
  // It fired once: the next use is made.
  EXPECT_EQ(std::rename(dir.path("a").c_str(), dir.path("b").c_str()), 0);
  EXPECT_EQ(read_file(dir.path("b")), "A2");
}

TEST_F(FaultSeam, DescriptorCallsMatchTheFileTheyAreOpenOn) {
  const int fd = ::open(dir.path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  bool acted = false;
  faults::arm({faults::Call::write, 1, "log", ENOSPC, [&] { acted = true; }});
  errno = 0;
  EXPECT_EQ(::write(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(acted);
  EXPECT_EQ(::write(fd, "y", 1), 1);
  ::close(fd);
  EXPECT_EQ(read_file(dir.path("log")), "y");
}

TEST_F(FaultSeam, RunInProcessMeetsTheFaultAndTheTestProcessDoesNot) {
  testing::copy_example_board(dir.path(""));
  const testing::ProgramResult result = faults::run_in_process(
      dir.path(""), {"-q"}, {{faults::Call::open, 1, "ACTIVITY.LOG", EACCES, {}}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quillory: cannot open \"ACTIVITY.LOG\" for reading: Permission denied\n");
  // Unarmed here: the same run in process completes.
  const testing::ProgramResult again = faults::run_in_process(dir.path(""), {"-q"}, {});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

}  // namespace
}  // namespace quillory

#else

POSIX_ONLY_TEST(FaultSeam, FiresAtTheNthMatchingUseOnceAndLeavesTheFileAlone,
                "the seam replaces C library calls of an ELF program");

#endif
