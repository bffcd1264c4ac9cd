#include "tally/counting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/literal_tally.h"
#include "testing/tally_stages.h"

namespace quillory {
namespace {

using namespace std::string_literals;
using tally_testing::count_records;
using tally_testing::Counted;
using tally_testing::counting_state;
using tally_testing::failure_message;
using tally_testing::file_bytes;
using tally_testing::name_records;
using tally_testing::record_downloads;
using tally_testing::WorkDir;
using tally_testing::write_file;
using tally_testing::write_work_file;

// Where the counting stage takes the names from: the tally the scan fed,
// or file1.dat alone (the one-pass plain form), or the slow reference.
enum class Source { tally, file, literal };

bool tally_downloads_from(Source source, tally_testing::TallyState& state) {
  switch (source) {
    case Source::tally:
      return tally_downloads(state);
    case Source::file:
      return one_pass::tally_downloads(state);
    case Source::literal:
      return literal::tally_downloads(state);
  }
  return false;
}

class CountingStage : public ::testing::TestWithParam<Source> {
 protected:
  // Records the names in file1.dat (and, for Source::tally, in the tally)
  // and runs the counting stage and the first recount.
  void count(const std::vector<std::string>& names) {
    if (GetParam() == Source::tally) {
      record_downloads(*state_, names);
    } else {
      write_work_file(*state_, "file1.dat", name_records(tally_testing::recorded_names(names)));
    }
    ASSERT_TRUE(tally_downloads_from(GetParam(), *state_));
    recount_list(*state_);
  }

  WorkDir dir_;
  std::unique_ptr<tally_testing::TallyState> state_ = counting_state();
};

TEST_P(CountingStage, NamesAreListedOnceInOrderOfFirstRecordWithTheirCounts) {
  count({"P", "Q", "P", "R", "Q", "P"});
  EXPECT_EQ(file_bytes("file2.dat"), name_records({"P", "Q", "R"}));
  EXPECT_EQ(file_bytes("file3.dat"), count_records({{"P", 3}, {"Q", 2}, {"R", 1}}));
  EXPECT_EQ(state_->list.listed_count, 3);
  EXPECT_EQ(file_bytes("file1.dat"), name_records({"P", "Q", "P", "R", "Q", "P"}));
}

TEST_P(CountingStage, SingleDownload) {
  count({"GAME.ZIP"});
  EXPECT_EQ(file_bytes("file2.dat"), name_records({"GAME.ZIP"}));
  EXPECT_EQ(file_bytes("file3.dat"), count_records({{"GAME.ZIP", 1}}));
  EXPECT_EQ(state_->list.listed_count, 1);
}

TEST_P(CountingStage, NamesAreComparedByEveryByteOfTheirFullText) {
  // Letter case and blanks count; names are not cut to 12 characters here;
  // 0x00 bytes are dropped by the reader, so A<NUL>B counts as AB.
  count({"GAME.ZIP", "game.zip", "GAME.ZIP ", "LONGFILENAME.ZIP", "LONGFILENAME.ARJ", "GAME.ZIP",
         "A\0B"s, "AB"});
  EXPECT_EQ(file_bytes("file3.dat"), count_records({{"GAME.ZIP", 2},
                                                    {"game.zip", 1},
                                                    {"GAME.ZIP ", 1},
                                                    {"LONGFILENAME.ZIP", 1},
                                                    {"LONGFILENAME.ARJ", 1},
                                                    {"AB", 2}}));
  EXPECT_EQ(state_->list.listed_count, 6);
}

TEST_P(CountingStage, NameWithAQuoteIsCountedWithAnApostrophe) {
  // The scan records a double quote as an apostrophe, so A"B and A'B are
  // one name, and every record reads back whole.
  count({"ab\"cd", "ab'cd", "\"", "''"});
  EXPECT_EQ(file_bytes("file2.dat"), name_records({"ab'cd", "'", "''"}));
  EXPECT_EQ(file_bytes("file3.dat"), count_records({{"ab'cd", 2}, {"'", 1}, {"''", 1}}));
  EXPECT_EQ(state_->list.listed_count, 3);
}

TEST_P(CountingStage, ScreenShowsTheCountingMessagesThenSorting) {
  count({"A", "B"});
  // " Sorting file information" leaves the comma of "Counting downloaded
  // files," in column 48; "Please wait..." stays from column 50.
  const std::string row = state_->screen.row_bytes(12);
  EXPECT_EQ(row.substr(22, 41), " Sorting file information, Please wait...");
  EXPECT_EQ(state_->screen.cell(12, 23).foreground, 12);
  EXPECT_EQ(state_->screen.cell(12, 50).foreground, 13);
}

TEST_P(CountingStage, MissingDownloadListOfNoRecordedNameIsNothingToCount) {
  // The scan found downloads but recorded no name: file1.dat was never made.
  // The stage says so; the run names the log, where the cause is.
  EXPECT_FALSE(tally_downloads_from(GetParam(), *state_));
  EXPECT_FALSE(file_bytes("file2.dat"));
  EXPECT_FALSE(file_bytes("file3.dat"));
  EXPECT_EQ(state_->screen.row_bytes(12).substr(22, 41),
            "Counting downloaded files, Please wait...");
}

INSTANTIATE_TEST_SUITE_P(, CountingStage,
                         ::testing::Values(Source::tally, Source::file, Source::literal),
                         [](const auto& info) {
                           switch (info.param) {
                             case Source::tally:
                               return "FromTally";
                             case Source::file:
                               return "FromFile";
                             case Source::literal:
                               return "Literal";
                           }
                           return "";
                         });

// A file1.dat that no scan writes: the plain forms read it as the reader
// gives it. (The tally's counting refuses it: see below.)
class PlainCounting : public CountingStage {};

TEST_P(PlainCounting, DownloadListEndingInBlanksFailsAfterTheNamesBeforeThem) {
  write_work_file(*state_, "file1.dat", name_records({"A", "B", "A"}) + "   ");
  const std::string message = failure_message([&] { tally_downloads_from(GetParam(), *state_); });
  EXPECT_NE(message.find("file1.dat"), std::string::npos) << message;
  // As the run's end does, close what is open with what was written to it.
  state_->files.close_all();
  EXPECT_EQ(file_bytes("file2.dat"), name_records({"A", "B"}));
  EXPECT_FALSE(file_bytes("file3.dat"));
  EXPECT_EQ(state_->screen.row_bytes(12).substr(22, 26), "Counting downloaded files,");
}

TEST_P(PlainCounting, NameWithAQuoteInTheFileIsCountedAsTheItemsItReadsBackAs) {
  // file1.dat's record "ab"cd" reads back as the items ab and cd". In
  // file2.dat the record "cd"" then reads as cd and an item holding the
  // line end, which no download equals: they are listed with count 0.
  write_work_file(*state_, "file1.dat", name_records({"ab\"cd"}));
  ASSERT_TRUE(tally_downloads_from(GetParam(), *state_));
  recount_list(*state_);
  EXPECT_EQ(file_bytes("file2.dat"), "\"ab\"\r\n\"cd\"\"\r\n");
  EXPECT_EQ(file_bytes("file3.dat"), "\"ab\",1\r\n\"cd\",0\r\n\"\r\n\",0\r\n");
  EXPECT_EQ(state_->list.listed_count, 3);
}

INSTANTIATE_TEST_SUITE_P(, PlainCounting, ::testing::Values(Source::file, Source::literal),
                         [](const auto& info) {
                           return info.param == Source::file ? "FromFile" : "Literal";
                         });

TEST(Counting, DownloadListThatIsNotWhatTheScanWroteFailsTheRun) {
  // Another program added records to the file1.dat the scan made, or wrote
  // one where the scan recorded none: neither its counts nor the tally's
  // are published.
  struct Case {
    const char* name;
    std::vector<std::string> recorded;
    std::string message;
  };
  const Case cases[] = {
      {"records added",
       {"P"},
       "cannot count the downloads of \"file1.dat\": it holds 29 bytes where the run's records "
       "take 5, so another program changed it during the run"},
      {"a file where none was made",
       {},
       "cannot open \"file1.dat\" for reading: another program put something in its place during "
       "the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    auto state = counting_state();
    if (!c.recorded.empty()) record_downloads(*state, c.recorded);
    write_file("file1.dat", name_records({"P", "EVIL.ZIP", "EVIL.ZIP"}));
    EXPECT_EQ(failure_message([&] { (void)tally_downloads(*state); }), c.message);
    EXPECT_FALSE(file_bytes("file2.dat"));
    EXPECT_FALSE(file_bytes("file3.dat"));
  }
}

TEST(Counting, RecountFailsWhenTheDataEndAfterATextItem) {
  WorkDir dir;
  auto state = counting_state();
  write_work_file(*state, "file3.dat", count_records({{"A", 1}}) + "\"B\"\r\n");
  const std::string message = failure_message([&] { recount_list(*state); });
  EXPECT_NE(message.find("file3.dat"), std::string::npos) << message;
  EXPECT_EQ(state->list.listed_count, 1);
}

TEST(DownloadCount, StopsGrowingWhereSinglePrecisionDoes) {
  float added = 0;
  std::uint64_t records = 0;
  for (const std::uint64_t upto : {std::uint64_t{9999999}, std::uint64_t{16777215},
                                   std::uint64_t{16777216}, std::uint64_t{16777300}}) {
    for (; records < upto; ++records) added += 1;
    EXPECT_EQ(download_count(records), added) << records;
  }
  EXPECT_EQ(download_count(std::uint64_t{1} << 40), 16777216.0f);
}

}  // namespace
}  // namespace quillory
