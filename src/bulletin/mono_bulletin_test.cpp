// The monochrome bulletin, held byte for byte against its line and column
// layout: the golden file fixes the whole text, the other tests say by hand
// what must be where, so that a golden file made by faulty code fails them.
#include "bulletin/mono_bulletin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/bulletin_input.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

using testing::BulletinInput;
using testing::golden_input;
using testing::lines_of;
using testing::ranked_names;
using testing::top_table;

// Written out here instead of taken from the code under test, so that a changed phrase in the
// bulletin fails the title test.
const std::string kTitlePhrase = " - Top 60 Downloaded Files Since ";
const std::string kSysopPrefix = testing::product_name() + "  SysOp: ";

std::string text_of(const BulletinInput& input) {
  return mono_bulletin_text(input.bbs_name, input.since_date, input.top_60, input.sysop_name);
}

// A box line as the piece table draws it: an edge, three runs of 24
// horizontals with a divider between them, an edge.
std::string box(char left, char divider, char right) {
  // The parentheses matter: with braces this would be a string of two characters, not a run of 24.
  // The whole box is 4 + 3 * 24 = 76 characters; callers add the blank in front.
  const std::string run(24, '\xC4');
  return std::string(1, left) + run + divider + run + divider + run + right;
}

const std::string kHeadingCell = "   FILENAME       # DL  ";
// Built from kHeadingCell when the program starts, so it must stay below it: such constants are
// initialised in the order they are defined in a file.
const std::string kHeadingLine =
    " \xB3" + kHeadingCell + "\xB3" + kHeadingCell + "\xB3" + kHeadingCell + "\xB3";

// Where row r of the table is printed: its line (from 1) and the column
// (from 1) where its 24-character cell starts.
struct CellPlace {
  std::size_t line;
  std::size_t column;
};
CellPlace place_of_row(int row) {
  // Subtracting 1 first keeps the last row of a grid in that grid: row 30 gives 29 / 30 = 0, row
  // 31 gives 1.
  const int grid = (row - 1) / 30;
  const int within = (row - 1) % 30;
  return {static_cast<std::size_t>((grid == 0 ? 5 : 20) + within % 10),
          static_cast<std::size_t>(3 + 25 * (within / 10))};
}

std::string cell_of_row(const std::vector<std::string>& lines, int row) {
  // Lines and columns count from 1 and the containers from 0, hence the two subtractions. A
  // missing line makes at() throw, and a line that ends before the cell makes substr() throw, so a
  // short text cannot pass unnoticed.
  const CellPlace at = place_of_row(row);
  return lines.at(at.line - 1).substr(at.column - 1, 24);
}

TEST(MonoBulletin, MatchesTheGoldenFile) {
  testing::expect_golden("mono_bulletin.golden", text_of(golden_input()));
}

TEST(MonoBulletin, HasTheSizeAndLineLengthsOfItsLayout) {
  const std::string bytes = text_of(golden_input());
  EXPECT_EQ(bytes.size(), 2357u);  // 20-character board name, 8-character date
  const std::vector<std::string> lines = lines_of(bytes);
  // ASSERT rather than EXPECT: it ends the test here, before the fixed indexes used on the lines
  // could run past the end.
  ASSERT_EQ(lines.size(), 34u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    // A grid line is a blank, four box characters and three cells of 24: 1 + 4 + 72 = 77. The
    // cases below replace this for the lines outside the grids.
    std::size_t expected = 77;
    // Two blanks of indent and the 33 characters of the phrase make 35; the board's name and the
    // date add 20 and 8.
    if (line == 1) expected = 35 + 20 + 8;
    if (line == 16 || line == 32 || line == 34) expected = 0;
    if (line == 31) expected = 63;
    if (line == 33) expected = 7;
    EXPECT_EQ(lines[i].size(), expected) << "line " << line;
    // CR and LF only as line ends; no other control byte, no 0x1A.
    for (const char c : lines[i]) {
      // The cast is needed where char is signed: a box character such as 0xC4 would otherwise be
      // negative and fail the comparison.
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "line " << line;
    }
  }
}

TEST(MonoBulletin, LinesAreTheBoxPiecesInOrder) {
  const std::string bytes = text_of(golden_input());
  const std::vector<std::string> lines = lines_of(bytes);
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines[0], "  Crossroads Data Line - Top 60 Downloaded Files Since 03/05/01");
  // `top` is the line of a box's top edge, counted from 1, so lines[top] is already the line after
  // it. The bottom edge is 13 lines below the top.
  for (const std::size_t top : {2u, 17u}) {
    EXPECT_EQ(lines[top - 1], " " + box('\xDA', '\xC2', '\xBF')) << "line " << top;
    EXPECT_EQ(lines[top], kHeadingLine) << "line " << top + 1;
    EXPECT_EQ(lines[top + 1], " " + box('\xC3', '\xC5', '\xB4')) << "line " << top + 2;
    EXPECT_EQ(lines[top + 12], " " + box('\xC0', '\xC1', '\xD9')) << "line " << top + 13;
  }
  EXPECT_EQ(lines[15], "");
  EXPECT_EQ(lines[30], kSysopPrefix + "Ada Lovelace" + std::string(23, ' '));
  EXPECT_EQ(lines[31], "");
  EXPECT_EQ(lines[32], "@PAUSE@");
  EXPECT_EQ(lines[33], "");
  EXPECT_EQ(bytes.substr(0, 4), "  Cr");
  // Compares raw bytes, since the split lines do not show their line ends. The 50 bytes are the
  // SysOp field of 35, "@PAUSE@" with 7 and four CR LF pairs with 8.
  EXPECT_EQ(bytes.substr(bytes.size() - 50),
            "Ada Lovelace" + std::string(23, ' ') + "\r\n\r\n@PAUSE@\r\n\r\n");
}

TEST(MonoBulletin, EveryGridLineHasTheEdgesAndDividersOfItsColumns) {
  const std::vector<std::string> lines = lines_of(text_of(golden_input()));
  ASSERT_EQ(lines.size(), 34u);
  for (const std::size_t first : {2u, 17u}) {
    for (std::size_t line = first; line <= first + 13; ++line) {
      const std::string& text = lines[line - 1];
      // The four characters are the left edge, the two dividers and the right edge, expected at
      // indexes 1, 26, 51 and 76, a cell and a divider apart. Lines that are no box edge, the
      // heading among them, have the plain bar at all four.
      const char* edges = line == first        ? "\xDA\xC2\xC2\xBF"
                          : line == first + 2  ? "\xC3\xC5\xC5\xB4"
                          : line == first + 13 ? "\xC0\xC1\xC1\xD9"
                                               : "\xB3\xB3\xB3\xB3";
      EXPECT_EQ(text[0], ' ') << "line " << line;
      EXPECT_EQ(text[1], edges[0]) << "line " << line;
      EXPECT_EQ(text[26], edges[1]) << "line " << line;
      EXPECT_EQ(text[51], edges[2]) << "line " << line;
      EXPECT_EQ(text[76], edges[3]) << "line " << line;
    }
    // `first` counts from 1, so this index gives the line below the top edge, the heading.
    const std::string& heading = lines[first];
    for (const std::size_t cell : {0u, 25u, 50u}) {
      EXPECT_EQ(heading.substr(5 + cell, 8), "FILENAME");  // columns 6 to 13 and so on
      EXPECT_EQ(heading.substr(20 + cell, 4), "# DL");     // columns 21 to 24 and so on
    }
  }
}

TEST(MonoBulletin, FilledCellsShowNameAndCountLeftAlignedAndEmptyOnesBlanks) {
  const std::vector<std::string> lines = lines_of(text_of(golden_input()));
  ASSERT_EQ(lines.size(), 34u);
  // Line 5, columns 3 to 26: row 1; columns 28 to 51: row 11.
  EXPECT_EQ(lines[4].substr(2, 24), " GAME.ZIP          10000");
  EXPECT_EQ(lines[4].substr(27, 24), " UTIL11.ARJ        34   ");
  // A name of exactly 12 characters, and one the ranking cut to 12.
  EXPECT_EQ(lines[5].substr(2, 24), " PKZ204G1.EXE      734  ");
  EXPECT_EQ(lines[8].substr(2, 24), " LONGFILENAME      42   ");
  // Row 37 is the last filled one: line 26, first cell; row 38 below it is empty.
  EXPECT_EQ(lines[25].substr(2, 24), " UTIL37.ARJ        8    ");
  EXPECT_EQ(lines[26].substr(2, 24), std::string(24, ' '));
  // The whole line is blank because its cells are rows 38, 48 and 58, all beyond the last filled
  // row; the bars are still drawn.
  EXPECT_EQ(lines[26], " \xB3" + std::string(24, ' ') + "\xB3" + std::string(24, ' ') + "\xB3" +
                           std::string(24, ' ') + "\xB3");
}

TEST(MonoBulletin, EachRankedRowLandsInItsCellColumnByColumn) {
  // The counts lie at the limits of the grids: a single row, a first grid exactly full, one row
  // over into the second, and both full.
  for (const int ranked : {1, 30, 31, 60}) {
    SCOPED_TRACE(std::to_string(ranked) + " ranked names");
    BulletinInput input = golden_input();
    input.top_60 = top_table(ranked_names(ranked));
    const std::string bytes = text_of(input);
    // The size does not depend on how many rows are filled, because an empty cell is as wide as a
    // filled one.
    EXPECT_EQ(bytes.size(), 2357u);
    const std::vector<std::string> lines = lines_of(bytes);
    ASSERT_EQ(lines.size(), 34u);
    for (int row = 1; row <= 60; ++row) {
      std::string expected(24, ' ');
      if (row <= ranked) {
        const std::string name = "FILE" + std::to_string(row) + ".ZIP";
        // Counts fall as the rank goes down: with 31 ranked names, row 1 shows 31 and row 31 shows
        // 1.
        const std::string count = std::to_string(ranked + 1 - row);
        // A blank, the name padded to 18 and the count padded to 5 make the 24 characters of a
        // cell.
        expected = " " + name + std::string(18 - name.size(), ' ') + count +
                   std::string(5 - count.size(), ' ');
      }
      EXPECT_EQ(cell_of_row(lines, row), expected) << "row " << row;
    }
  }
}

TEST(MonoBulletin, TitleHoldsTheBoardNameWhateverItsLength) {
  struct Case {
    std::string bbs_name;
    std::string line_1;
  };
  const std::string long_name(100, 'N');
  const Case cases[] = {
      {"", "   - Top 60 Downloaded Files Since 03/05/01"},
      {long_name, "  " + long_name + kTitlePhrase + "03/05/01"},
  };
  for (const Case& c : cases) {
    BulletinInput input = golden_input();
    input.bbs_name = c.bbs_name;
    const std::string bytes = text_of(input);
    // 2329 is the size without name and date, so the empty name gives 2337 bytes and the one of
    // 100 characters 2437. It includes the product's name and changes with that name's length.
    EXPECT_EQ(bytes.size(), 2329 + c.bbs_name.size() + 8);
    const std::vector<std::string> lines = lines_of(bytes);
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[0], c.line_1);
  }
}

TEST(MonoBulletin, SysopLineIsAlwaysSixtyThreeCharacters) {
  struct Case {
    std::string sysop_name;
    std::string field;
  };
  const std::string exact(35, 'S');
  // A name shorter than the field of 35, one that fills it and one that is cut. The cut falls just
  // after "Board", so the blank at the end of the last expected field belongs to the name and is
  // not padding.
  const Case cases[] = {
      {"Bob", "Bob" + std::string(32, ' ')},
      {exact, exact},
      {"Very Long Sysop Name Of This Board Here, Really", "Very Long Sysop Name Of This Board "},
  };
  for (const Case& c : cases) {
    BulletinInput input = golden_input();
    input.sysop_name = c.sysop_name;
    const std::vector<std::string> lines = lines_of(text_of(input));
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[30], kSysopPrefix + c.field);
    EXPECT_EQ(lines[30].size(), 63u);
  }
}

}  // namespace
}  // namespace quillory
