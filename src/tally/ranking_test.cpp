/*
 * Checks the ranking from a written file3.dat to the finished tables. Each test hands its rows to
 * the fixture, which writes them as file3.dat and runs the ranking on its state; the test then
 * compares the tables in that state, the bytes of file4.dat or the failure message. Expected rows
 * are spelled out with their padding, because the fields have fixed widths.
 */
#include "tally/ranking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/tally_stages.h"

namespace quillory {
namespace {

using namespace std::string_literals;
using tally_testing::count_records;
using tally_testing::Counted;
using tally_testing::counting_state;
using tally_testing::failure_message;
using tally_testing::file_bytes;
using tally_testing::WorkDir;
using tally_testing::write_work_file;

const std::string kBlankName(18, ' ');
const std::string kBlankCount(5, ' ');
// A ranking row that was not loaded still holds its 12 bytes 0x00 and the count 0, and goes to
// file4.dat like this.
const std::string kEmptyRow = "\"" + std::string(12, '\0') + "\",0\r\n";

class Ranking : public ::testing::Test {
 protected:
  void rank(const std::vector<Counted>& rows) {
    write_work_file(*state_, "file3.dat", count_records(rows));
    rank_list(*state_);
  }
  std::string name(int row) const { return std::string(state_->ranking.top_60[row].name.text()); }
  std::string count(int row) const {
    return std::string(state_->ranking.top_60[row].count_text.text());
  }

  // Members are built in this order, so dir_ exists before counting_state() runs and is destroyed
  // after state_.
  WorkDir dir_;
  std::unique_ptr<tally_testing::TallyState> state_ = counting_state();
};

// Row 1 takes Q, the first 2, in exchange with P, giving Q P R S; row 2 then takes S in exchange
// with P, giving Q S R P. R and P are equal, so they stay.
TEST_F(Ranking, EqualCountsEndInTheOrderTheSelectionSortLeaves) {
  rank({{"P", 1}, {"Q", 2}, {"R", 1}, {"S", 2}});
  const std::vector<std::pair<std::string, float>> expected = {
      {"Q", 2}, {"S", 2}, {"R", 1}, {"P", 1}};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(state_->ranking.ranking_table[i].name.text(),
              expected[i - 1].first + std::string(11, ' '));
    EXPECT_EQ(state_->ranking.ranking_table[i].count, expected[i - 1].second);
    EXPECT_EQ(name(i), expected[i - 1].first + std::string(17, ' '));
    EXPECT_EQ(count(i), number_text(expected[i - 1].second) + "    ");
  }
  // Rows no name reached keep their first content in the table and go
  // through file4.dat as 12 bytes 0x00 and 0.
  EXPECT_EQ(state_->ranking.ranking_table[5].name.text(), std::string(12, '\0'));
  std::string file4 = count_records({{"Q" + std::string(11, ' '), 2},
                                     {"S" + std::string(11, ' '), 2},
                                     {"R" + std::string(11, ' '), 1},
                                     {"P" + std::string(11, ' '), 1}});
  for (int i = 5; i <= 60; ++i) file4 += kEmptyRow;
  EXPECT_EQ(file_bytes("file4.dat"), file4);
}

TEST_F(Ranking, RowsBeyondTheListArriveBlank) {
  rank({{"GAME.ZIP", 12}});
  EXPECT_EQ(name(1), "GAME.ZIP" + std::string(10, ' '));
  EXPECT_EQ(count(1), "12   ");
  for (int i = 2; i <= 60; ++i) {
    EXPECT_EQ(name(i), kBlankName) << i;
    EXPECT_EQ(count(i), kBlankCount) << i;
  }
}

// With nothing loaded the sort has no row to visit, yet 60 rows still go through file4.dat.
TEST_F(Ranking, EmptyListGivesSixtyBlankRows) {
  rank({});
  for (int i = 1; i <= 60; ++i) {
    EXPECT_EQ(name(i), kBlankName) << i;
    EXPECT_EQ(count(i), kBlankCount) << i;
  }
  std::string file4;
  for (int i = 1; i <= 60; ++i) file4 += kEmptyRow;
  EXPECT_EQ(file_bytes("file4.dat"), file4);
}

// Both names become the same 12 characters but stay two rows, since the ranking does not merge
// names; six blanks fill the 18-character field.
TEST_F(Ranking, NamesAreCutToTwelveCharacters) {
  rank({{"LONGFILENAME.ZIP", 2}, {"LONGFILENAME.ARJ", 1}});
  EXPECT_EQ(name(1), "LONGFILENAME      ");
  EXPECT_EQ(name(2), "LONGFILENAME      ");
}

// A count text cut to five characters would list 123456 as "12345", below
// smaller counts; large counts are given in thousands or millions instead,
// rounded down, while file4.dat keeps the number's own text.
TEST_F(Ranking, LargeCountsAreGivenInThousandsAndMillions) {
  // Listed from the largest count down, so the sort leaves them in place and case i is row i + 1.
  // 9999999 gives "9999k", which just fits; 10000000 in thousands would need six characters.
  const struct {
    float count;
    std::string count_text;
    std::string file4_text;
  } cases[] = {
      {16777216, "16M  ", "1.677722E+07"},
      {10000000, "10M  ", "1E+07"},
      {9999999, "9999k", "9999999"},
      {1000000, "1000k", "1000000"},
      {123456, "123k ", "123456"},
      {100000, "100k ", "100000"},
      {99999, "99999", "99999"},
      {12345, "12345", "12345"},
      {7, "7    ", "7"},
  };
  std::vector<Counted> rows;
  std::string file4;
  for (const auto& c : cases) {
    rows.push_back({"F" + number_text(c.count), c.count});
    std::string name = "F" + number_text(c.count);
    // This cuts as well as pads: "F1.677722E+07" has 13 characters and loses its last.
    name.resize(12, ' ');
    file4 += "\"" + name + "\"," + c.file4_text + "\r\n";
  }
  for (std::size_t i = rows.size(); i < 60; ++i) file4 += kEmptyRow;
  rank(rows);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(count(static_cast<int>(i) + 1), cases[i].count_text) << cases[i].count;
  }
  EXPECT_EQ(file_bytes("file4.dat"), file4);
}

TEST_F(Ranking, ListLongerThanTheTableFails) {
  // One record more than the table's 2000 rows: the failure comes before a row 2001 is touched.
  std::vector<Counted> rows(2001, Counted{"X", 1});
  const std::string message = failure_message([&] { rank(rows); });
  EXPECT_NE(message.find("file3.dat"), std::string::npos) << message;
}

}  // namespace
}  // namespace quillory
