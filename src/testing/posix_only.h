// Test support: a test case that only POSIX can run (it needs permission
// bits, a FIFO, /dev/full, a file-size limit, fork, tmux, ...) keeps its
// name in the Windows suite and is reported there as skipped, with the
// reason. The case itself stays inside #ifndef _WIN32; in the #else branch
//
//   POSIX_ONLY_TEST(BulletinFile, FifoIsWrittenInPlace, "Windows has no FIFOs");
//
// stands for it. Header-only, for the test binary.
#pragma once

#include <gtest/gtest.h>

#define POSIX_ONLY_TEST(suite, name, reason) \
  TEST(suite, name) { GTEST_SKIP() << "POSIX only: " << (reason); }

#define POSIX_ONLY_TEST_F(fixture, name, reason) \
  TEST_F(fixture, name) { GTEST_SKIP() << "POSIX only: " << (reason); }
