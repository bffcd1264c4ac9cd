// The work files between runs: what a run leaves, and what the next run's
// reset removes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "testing/tally_stages.h"

namespace quillory {
namespace {

using tally_testing::counting_state;
using tally_testing::file_bytes;
using tally_testing::record_downloads;
using tally_testing::WorkDir;

TEST(WorkFiles, ThinnedListStaysAfterTheRunAndTheNextRunsResetRemovesIt) {
  WorkDir dir;
  auto state = counting_state();
  // 201 names, 10 of them downloaded twice: one thinning pass.
  std::vector<std::string> downloads;
  for (int i = 1; i <= 201; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%04d.ZIP", i);
    for (int k = 0; k < (i <= 10 ? 2 : 1); ++k) downloads.push_back(name);
  }
  record_downloads(*state, downloads);
  ASSERT_TRUE(tally_and_rank(*state));
  EXPECT_EQ(state->list.listed_count, 10);
  EXPECT_TRUE(file_bytes("file5.dat"));
  // The run ends, letting go of the work files it held.
  state.reset();
  Channels next_run;
  reset_work_files(next_run);
  EXPECT_FALSE(file_bytes("file5.dat"));
}

}  // namespace
}  // namespace quillory
