#include "tally/thinning.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/work_file_registry.h"
#include "tally/counting.h"
#include "tally/tally.h"
#include "testing/tally_stages.h"

namespace quillory {
namespace {

using namespace std::string_literals;
using tally_testing::count_records;
using tally_testing::Counted;
using tally_testing::counting_state;
using tally_testing::failure_message;
using tally_testing::file_bytes;
using tally_testing::record_downloads;
using tally_testing::WorkDir;
using tally_testing::write_work_file;

// `how_many` names N0001, N0002, ... with the counts `count(i)` gives.
template <class Count>
std::vector<Counted> names(int how_many, Count count, int first = 1) {
  std::vector<Counted> rows;
  for (int i = first; i < first + how_many; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%04d.ZIP", i);
    rows.push_back({name, static_cast<float>(count(i))});
  }
  return rows;
}

std::vector<Counted> keep_at_least(const std::vector<Counted>& rows, float threshold) {
  std::vector<Counted> kept;
  for (const Counted& row : rows) {
    if (row.count >= threshold) kept.push_back(row);
  }
  return kept;
}

class Thinning : public ::testing::Test {
 protected:
  // Starts at the first recount with file3.dat holding `rows`.
  void thin(const std::vector<Counted>& rows) {
    write_work_file(*state_, "file3.dat", count_records(rows));
    recount_list(*state_);
    thin_to_limit(*state_);
  }

  WorkDir dir_;
  std::unique_ptr<tally_testing::TallyState> state_ = counting_state();
};

TEST_F(Thinning, OnePassDropsTheNamesCountedOnce) {
  // 250 names, 120 of them with count 1: the pass with threshold 2 leaves
  // the other 130.
  const auto rows = names(250, [](int i) { return i <= 120 ? 1 : 2 + i % 7; });
  thin(rows);
  EXPECT_EQ(state_->list.thin_threshold, 2);
  EXPECT_EQ(state_->list.listed_count, 130);
  EXPECT_EQ(file_bytes("file3.dat"), count_records(keep_at_least(rows, 2)));
  EXPECT_EQ(file_bytes("file5.dat"), file_bytes("file3.dat"));
}

TEST_F(Thinning, PassesThatDropNothingStillRaiseTheThreshold) {
  // 250 names counted 5 times or more, 100 of them exactly 5: thresholds 2
  // to 5 drop nothing, 6 drops the 100.
  const auto rows = names(250, [](int i) { return i % 5 < 2 ? 5 : 6 + i % 3; });
  ASSERT_EQ(keep_at_least(rows, 6).size(), 150u);
  thin(rows);
  EXPECT_EQ(state_->list.thin_threshold, 6);
  EXPECT_EQ(state_->list.listed_count, 150);
  EXPECT_EQ(file_bytes("file3.dat"), count_records(keep_at_least(rows, 6)));
}

TEST_F(Thinning, ListOfNamesCountedOnceIsThinnedToNothing) {
  thin(names(201, [](int) { return 1; }));
  EXPECT_EQ(state_->list.thin_threshold, 2);
  EXPECT_EQ(state_->list.listed_count, 0);
  EXPECT_EQ(file_bytes("file3.dat"), "");
  EXPECT_EQ(file_bytes("file5.dat"), "");
}

TEST_F(Thinning, TwoHundredNamesAreNotThinned) {
  const auto rows = names(200, [](int) { return 1; });
  thin(rows);
  EXPECT_EQ(state_->list.thin_threshold, 1);
  EXPECT_EQ(state_->list.listed_count, 200);
  EXPECT_EQ(file_bytes("file3.dat"), count_records(rows));
  EXPECT_FALSE(file_bytes("file5.dat"));
}

TEST_F(Thinning, HighSmallestCountIsReachedWithoutAPassPerThreshold) {
  // A pass per threshold would be 9999998 passes that drop nothing; the
  // result is that of the last one: every name dropped at 10000000. Names
  // counted more often survive it, and a count of 1E+07 and more reads
  // back rounded to 7 digits (16777216 as 16777220).
  auto rows = names(201, [](int) { return 9999999; });
  for (const Counted& row : names(
           3, [](int i) { return i == 900 ? 10000000 : 16777216; }, 900)) {
    rows.push_back(row);
  }
  thin(rows);
  EXPECT_EQ(state_->list.thin_threshold, 10000000);
  EXPECT_EQ(state_->list.listed_count, 3);
  EXPECT_EQ(file_bytes("file3.dat"),
            "\"N0900.ZIP\",1E+07\r\n\"N0901.ZIP\",1.677722E+07\r\n"
            "\"N0902.ZIP\",1.677722E+07\r\n");
  // One pass's screen: its message and the cursor where the copy's output
  // would begin.
  EXPECT_EQ(state_->screen.row_bytes(12).substr(22, 25), "   Thinning files........");
  EXPECT_EQ(state_->screen.cursor_row(), 20);
  EXPECT_EQ(state_->screen.cursor_column(), 1);
}

TEST_F(Thinning, CountWrittenWithMoreDigitsThanItsTextKeepsIsThinnedAsThePassesRewriteIt) {
  // 10000001 written in full reads as 10000001, but the first pass writes it
  // back as 1E+07, which reads as 10000000: the later passes see that, and
  // the threshold 10000001 drops it.
  std::string list;
  for (int i = 0; i < 201; ++i) list += "\"N" + std::to_string(i) + "\",10000001\r\n";
  write_work_file(*state_, "file3.dat", list);
  recount_list(*state_);
  thin_to_limit(*state_);
  EXPECT_EQ(state_->list.thin_threshold, 10000001);
  EXPECT_EQ(state_->list.listed_count, 0);
  EXPECT_EQ(file_bytes("file3.dat"), "");
}

TEST_F(Thinning, CountsTheThresholdCanNeverPassAreAFailureNotAnEndlessLoop) {
  // Adding 1 to a single-precision 16777216 gives 16777216: with 201 names
  // counted that often the passes would never end.
  const auto rows = names(201, [](int) { return 16777216; });
  const std::string message = failure_message([&] { thin(rows); });
  EXPECT_NE(message.find("16777216"), std::string::npos) << message;
  EXPECT_NE(message.find("file3.dat"), std::string::npos) << message;
  EXPECT_EQ(file_bytes("file3.dat"), count_records(rows));
  EXPECT_FALSE(file_bytes("file5.dat"));
  EXPECT_EQ(state_->list.thin_threshold, 1);
}

TEST_F(Thinning, PassKeepsCountsEqualToTheThresholdAndWholeLongNames) {
  write_work_file(*state_, "file3.dat",
                  count_records({{"A VERY LONG NAME.ZIP", 2}, {"B", 1}, {"C", 3}}));
  thin_list(*state_);
  EXPECT_EQ(state_->list.thin_threshold, 2);
  EXPECT_EQ(file_bytes("file3.dat"), count_records({{"A VERY LONG NAME.ZIP", 2}, {"C", 3}}));
  EXPECT_EQ(file_bytes("file5.dat"), file_bytes("file3.dat"));
  EXPECT_EQ(state_->screen.row_bytes(12).substr(22, 25), "   Thinning files........");
  EXPECT_EQ(state_->screen.cell(12, 23).foreground, 12);
  EXPECT_EQ(state_->screen.cursor_row(), 20);
  EXPECT_EQ(state_->screen.cursor_column(), 1);
}

TEST_F(Thinning, PassWithoutAListFails) {
  const std::string message = failure_message([&] { thin_list(*state_); });
  EXPECT_NE(message.find("file3.dat"), std::string::npos) << message;
  EXPECT_FALSE(file_bytes("file5.dat"));
}

// Brute force: the passes' thresholds one by one.
LastPass step_by_step(float threshold, float cut) {
  for (;;) {
    const float next = threshold + 1.0f;
    if (next > cut) return {true, threshold, 0};
    if (next == threshold) return {false, 0, threshold};
    threshold = next;
  }
}

TEST(LastThinningPass, AgreesWithRaisingTheThresholdOneByOne) {
  struct Case {
    float threshold;
    float cut;
  };
  const Case cases[] = {
      {1, 1},
      {1, 0},
      {1, -5},
      {1, 1.5f},
      {1, 5},
      {1, 9999999},
      {1, 16777215},
      {1, 16777216},
      {1, 16777220},
      {7, 3},
      {16777215, 5},
      {16777216, 5},
      {16777216, 16777216},
      {-3, 2},
      {0.5f, 3},
      {0.5f, 3.5f},
      {2.25f, 1e6f},
      {16777218, 3},
      {3e7f, 1},
      {-1e30f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.cut));
    const LastPass fast = last_thinning_pass(c.threshold, c.cut);
    const LastPass slow = step_by_step(c.threshold, c.cut);
    EXPECT_EQ(fast.ends, slow.ends);
    if (slow.ends) {
      EXPECT_EQ(fast.threshold_before, slow.threshold_before);
    } else {
      EXPECT_EQ(fast.stuck_at, slow.stuck_at);
    }
  }
}

// Makes the work file `name` holding `bytes`, as a stage of the run would.
void make_work_file(WorkFileRegistry& work_files, const char* name, std::string_view bytes) {
  platform::FileHandle file = work_files.open(name, WorkFileRegistry::Access::writing);
  ASSERT_FALSE(platform::write_all(file.get(), bytes));
}

TEST(CopyWorkFile, CopiesEveryByteOverALongerFile) {
  WorkDir dir;
  const std::string bytes = "\"A\",1\r\n\x1A\0tail"s;
  WorkFileRegistry work_files;
  make_work_file(work_files, "file5.dat", bytes);
  make_work_file(work_files, "file3.dat", std::string(1000, 'x'));
  copy_work_file(work_files, "file5.dat", "file3.dat");
  EXPECT_EQ(file_bytes("file3.dat"), bytes);
  EXPECT_EQ(file_bytes("file5.dat"), bytes);
}

TEST(CopyWorkFile, FailureNamesTheFileThatCouldNotBeUsed) {
  WorkDir dir;
  WorkFileRegistry work_files;
  std::string message =
      failure_message([&] { copy_work_file(work_files, "file5.dat", "file3.dat"); });
  EXPECT_NE(message.find("file5.dat"), std::string::npos) << message;
  EXPECT_FALSE(file_bytes("file3.dat"));

  make_work_file(work_files, "file5.dat", "x");
  message =
      failure_message([&] { copy_work_file(work_files, "file5.dat", "no/such/dir/file3.dat"); });
  EXPECT_NE(message.find("no/such/dir/file3.dat"), std::string::npos) << message;
}

}  // namespace
}  // namespace quillory
