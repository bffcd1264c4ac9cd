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

// Where the counting stage takes the names from: the tally the scan fed,
// or file1.dat alone (a tally that was never fed), or the slow reference.
enum class Source { tally, file, literal };

class CountingStage : public ::testing::TestWithParam<Source> {
 protected:
  // Records the names in file1.dat (and, for Source::tally, in the tally)
  // and runs the counting stage and the first recount.
  void count(const std::vector<std::string>& names) {
    if (GetParam() == Source::tally) {
      record_downloads(*state_, names);
    } else {
      write_file("file1.dat", name_records(names));
    }
    if (GetParam() == Source::literal) {
      literal::tally_downloads(*state_);
    } else {
      tally_downloads(*state_);
    }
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

TEST_P(CountingStage, NameWithAQuoteIsCountedAsTheItemsItReadsBackAs) {
  // file1.dat's record "ab"cd" reads back as the items ab and cd". In
  // file2.dat the record "cd"" then reads as cd and an item holding the
  // line end, which no download equals: they are listed with count 0.
  count({"ab\"cd"});
  EXPECT_EQ(file_bytes("file2.dat"), "\"ab\"\r\n\"cd\"\"\r\n");
  EXPECT_EQ(file_bytes("file3.dat"), "\"ab\",1\r\n\"cd\",0\r\n\"\r\n\",0\r\n");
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

TEST_P(CountingStage, MissingDownloadListFailsSayingNoNameCouldBeTaken) {
  // The scan found downloads but recorded no name: file1.dat was never made.
  const std::string message = failure_message([&] {
    if (GetParam() == Source::literal) {
      literal::tally_downloads(*state_);
    } else {
      tally_downloads(*state_);
    }
  });
  EXPECT_NE(message.find("file1.dat"), std::string::npos) << message;
  EXPECT_NE(message.find("no download name could be taken"), std::string::npos) << message;
  EXPECT_FALSE(file_bytes("file2.dat"));
  EXPECT_FALSE(file_bytes("file3.dat"));
  EXPECT_EQ(state_->screen.row_bytes(12).substr(22, 41),
            "Counting downloaded files, Please wait...");
}

TEST_P(CountingStage, DownloadListEndingInBlanksFailsAfterTheNamesBeforeThem) {
  write_file("file1.dat", name_records({"A", "B", "A"}) + "   ");
  const std::string message = failure_message([&] {
    if (GetParam() == Source::literal) {
      literal::tally_downloads(*state_);
    } else {
      tally_downloads(*state_);
    }
  });
  EXPECT_NE(message.find("file1.dat"), std::string::npos) << message;
  // As the run's end does, close what is open with what was written to it.
  state_->files.close_all();
  EXPECT_EQ(file_bytes("file2.dat"), name_records({"A", "B"}));
  EXPECT_FALSE(file_bytes("file3.dat"));
  EXPECT_EQ(state_->screen.row_bytes(12).substr(22, 26), "Counting downloaded files,");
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

TEST(Counting, TallyThatDoesNotMatchTheFileIsNotUsed) {
  // A tally fed other names than file1.dat holds (here, fewer) would give
  // other counts; the stage reads the file instead.
  WorkDir dir;
  auto state = counting_state();
  write_file("file1.dat", name_records({"P", "Q", "P"}));
  state->name_tally.add("P");
  tally_downloads(*state);
  EXPECT_EQ(file_bytes("file3.dat"), count_records({{"P", 2}, {"Q", 1}}));
}

TEST(Counting, RecountFailsWhenTheDataEndAfterATextItem) {
  WorkDir dir;
  auto state = counting_state();
  write_file("file3.dat", count_records({{"A", 1}}) + "\"B\"\r\n");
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
