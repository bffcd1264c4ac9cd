/*
 * Shows the status screen's entries on a Console model and reads its cells, colours and cursor
 * back, with no display attached. Each test starts from a cleared screen of its own. The order of
 * the show() calls matters, because several entries share a row and a later text overwrites only
 * the cells it covers. What a longer, earlier text leaves behind is therefore part of the expected
 * result.
 */
#include "screen/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/console.h"
#include "screen/display.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  // A new Console holds 0x00 in its cells. Clearing it first makes the untouched cells compare
  // equal to a blank in colour 7 on 0.
  void SetUp() override { screen.clear_screen(); }

  // The bytes of columns first to last of a row.
  std::string columns(int row, int first, int last) const {
    return screen.row_bytes(row).substr(static_cast<std::size_t>(first - 1),
                                        static_cast<std::size_t>(last - first + 1));
  }

  Console screen;
};

// A row of the expected screen: blanks up to `column`, then the text.
std::string at(int column, const std::string& text) {
  // Adds nothing after the text: at(31, ...) is 30 blanks and the text, so a comparison with a
  // whole 80-byte row must supply the blanks at the end.
  return std::string(static_cast<std::size_t>(column - 1), ' ') + text;
}

TEST_F(CatalogueTest, TitleLinesFillColumns18To69OfRows1_3And5) {
  show(screen, Message::title);
  show(screen, Message::maker_line);
  show(screen, Message::copyright_line);
  EXPECT_EQ(columns(1, 18, 69), testing::title_line());
  EXPECT_EQ(columns(3, 18, 69), "      Top 60 download bulletins for BBS SysOps      ");
  EXPECT_EQ(columns(5, 18, 69), "Copyright (c) 2026 The Quillory Authors, MIT License");
  for (int row : {1, 3, 5}) {
    EXPECT_EQ(screen.cell(row, 17).byte, ' ');
    EXPECT_EQ(screen.cell(row, 70).byte, ' ');
  }
  EXPECT_EQ(screen.cell(1, 18).foreground, 15);
  EXPECT_EQ(screen.cell(3, 40).foreground, 15);
  EXPECT_EQ(screen.cell(5, 18).foreground, 10);
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(CatalogueTest, SortingAfterCountingLeavesTheCommaInColumn48) {
  show(screen, Message::analyzing);
  show(screen, Message::analyzing_wait);
  // The analyzing text starts at column 24 with a blank of its own, and column 23 was never
  // written, hence the two blanks in front.
  EXPECT_EQ(columns(12, 23, 63), "  Analyzing file listing,  Please wait...");
  show(screen, Message::counting);
  show(screen, Message::counting_wait);
  EXPECT_EQ(columns(12, 23, 63), "Counting downloaded files, Please wait...");
  // This text is 25 characters and ends at column 47; the counting text was 26 and ended at 48, so
  // its comma stays there in colour 12. Column 49 is covered by neither text and keeps the cleared
  // screen's colour 7.
  show(screen, Message::sorting);
  EXPECT_EQ(columns(12, 23, 47), " Sorting file information");
  EXPECT_EQ(screen.cell(12, 48), (Cell{',', 12, 0}));
  EXPECT_EQ(screen.cell(12, 49), (Cell{' ', 7, 0}));
  EXPECT_EQ(columns(12, 50, 63), "Please wait...");
  EXPECT_EQ(screen.cell(12, 50).foreground, 13);
  EXPECT_EQ(screen.cell(12, 64).byte, ' ');
  show(screen, Message::thinning);
  EXPECT_EQ(columns(12, 23, 63), "   Thinning files........, Please wait...");
}

TEST_F(CatalogueTest, DownloadsCountStartsOneBlankAfterTheEqualsSign) {
  show(screen, Message::downloads_label);
  // The label's 18 characters fill columns 34 to 51 and the number starts at 51, so its leading
  // blank replaces the label's last one and the first digit lands in column 52.
  show(screen, Message::downloads_count, 1.0f);
  EXPECT_EQ(columns(14, 34, 51), "Downloads Found = ");
  EXPECT_EQ(screen.cell(14, 51).byte, ' ');
  EXPECT_EQ(screen.cell(14, 52), (Cell{'1', 14, 0}));
  EXPECT_EQ(screen.cell(14, 53).byte, ' ');
  EXPECT_EQ(screen.cell(14, 50).foreground, 11);
  EXPECT_EQ(screen.cursor_row(), 15);

  show(screen, Message::downloads_label);
  show(screen, Message::downloads_count, 10000000.0f);
  EXPECT_EQ(columns(14, 50, 57), "= 1E+07 ");
}

TEST_F(CatalogueTest, ScanDatesStartInColumn50AndAreCutTo8Characters) {
  show(screen, Message::log_start_label);
  show(screen, Message::log_start_date, "01-02-94");
  show(screen, Message::reading_label);
  // The label fills columns 31 to 50, so the date's first character replaces its last blank. The 8
  // characters kept end at column 57, and XYZ is dropped.
  show(screen, Message::reading_date, "03-04-94XYZ");
  EXPECT_EQ(columns(8, 31, 57), "Log Start Date Is: 01-02-94");
  EXPECT_EQ(columns(9, 31, 57), "Reading Data From: 03-04-94");
  EXPECT_EQ(screen.cell(9, 58).byte, ' ');
  EXPECT_EQ(screen.cell(8, 48).foreground, 3);
  EXPECT_EQ(screen.cell(8, 50).foreground, 14);
  EXPECT_EQ(screen.cell(9, 50).foreground, 14);
  EXPECT_EQ(screen.cursor_row(), 10);

  // Before the first logoff item the date is empty: the label's last blank
  // stays and the cursor still moves on.
  Console fresh;
  fresh.clear_screen();
  show(fresh, Message::reading_label);
  show(fresh, Message::reading_date, "");
  EXPECT_EQ(fresh.row_bytes(9), at(31, "Reading Data From:  ") + std::string(30, ' '));
  // An empty text writes no cell, so column 50 keeps the label's colour 3 instead of the date's
  // 14.
  EXPECT_EQ(fresh.cell(9, 50).foreground, 3);
  EXPECT_EQ(fresh.cursor_row(), 10);
}

TEST_F(CatalogueTest, BeforeCopyOnlyMovesTheCursorToRow20) {
  show(screen, Message::creating_ansi);
  const std::string before = snapshot_text(screen);
  show(screen, Message::before_copy);
  EXPECT_EQ(snapshot_text(screen), before);
  EXPECT_EQ(screen.cursor_row(), 20);
  EXPECT_EQ(screen.cursor_column(), 1);
  // This entry sets no colour, so the 9 of the entry shown before it is still current.
  EXPECT_EQ(screen.foreground(), 9);
}

// EXPECT_DEATH runs its statement in a child process, so this test goes on after each one ends,
// and it matches the error output against the given text.
TEST_F(CatalogueTest, EntryShownWithTheWrongKindOfValueEndsTheProcessAsAFaultOfTheCaller) {
  EXPECT_DEATH(show(screen, Message::log_start_date), "wrong kind of value");
  EXPECT_DEATH(show(screen, Message::downloads_count), "wrong kind of value");
  EXPECT_DEATH(show(screen, Message::title, "text"), "wrong kind of value");
  EXPECT_DEATH(show(screen, Message::downloads_count, "12"), "wrong kind of value");
  EXPECT_DEATH(show(screen, Message::reading_date, 12.0f), "wrong kind of value");
  EXPECT_DEATH(show(screen, static_cast<Message>(19)), "no such entry");
}

// The run's whole sequence of entries, with thinning, and the screen it
// leaves behind.
TEST_F(CatalogueTest, CompleteRunWithThinningLeavesTheFinalScreen) {
  show(screen, Message::title);
  show(screen, Message::maker_line);
  show(screen, Message::copyright_line);
  show(screen, Message::analyzing);
  show(screen, Message::analyzing_wait);
  // A logoff item, then downloads; rows 8, 9 and 14 are rewritten in place.
  show(screen, Message::log_start_label);
  show(screen, Message::log_start_date, "01-02-94");
  show(screen, Message::reading_label);
  show(screen, Message::reading_date, "01-02-94");
  // A float holds whole numbers of this size exactly, so the loop makes 1234 turns. The counts
  // never get shorter, so no old digit is left behind. The date changes at 1000 to show that row 9
  // is rewritten.
  for (float found = 1; found <= 1234; ++found) {
    show(screen, Message::reading_label);
    show(screen, Message::reading_date, found < 1000 ? "01-02-94" : "03-04-94");
    show(screen, Message::downloads_label);
    show(screen, Message::downloads_count, found);
  }
  show(screen, Message::counting);
  show(screen, Message::counting_wait);
  show(screen, Message::sorting);
  show(screen, Message::thinning);
  show(screen, Message::before_copy);
  show(screen, Message::creating_mono);
  show(screen, Message::creating_ansi);

  // Rows 1 to 19, as the run leaves them; nothing below.
  const std::string rows[] = {
      at(18, testing::title_line()),
      "",
      at(18, "      Top 60 download bulletins for BBS SysOps"),
      "",
      at(18, "Copyright (c) 2026 The Quillory Authors, MIT License"),
      "",
      "",
      at(31, "Log Start Date Is: 01-02-94"),
      at(31, "Reading Data From: 03-04-94"),
      "",
      "",
      at(23, "   Thinning files........, Please wait..."),
      "",
      at(34, "Downloads Found = 1234"),
      "",
      "",
      "",
      at(33, "Creating MONO Bulletin."),
      at(33, "Creating ANSI Bulletin."),
  };
  std::string expected;
  for (const std::string& row : rows) expected += row + "\n";
  EXPECT_EQ(snapshot_text(screen), expected);
  // The cursor is here because the last text was on row 19, not because of before_copy: the two
  // entries after it moved the cursor themselves.
  EXPECT_EQ(screen.cursor_row(), 20);
  EXPECT_EQ(screen.cursor_column(), 1);

  struct Colour {
    int row, column, foreground;
  };
  const Colour colours[] = {
      {1, 18, 15},  {3, 18, 15},  {5, 18, 10},  {8, 31, 3},  {8, 50, 14},  {9, 31, 3},
      {9, 50, 14},  {12, 23, 12}, {12, 48, 12}, {12, 49, 7}, {12, 50, 13}, {14, 34, 11},
      {14, 52, 14}, {18, 33, 7},  {19, 33, 9},  {20, 1, 7},
  };
  for (const Colour& c : colours) {
    EXPECT_EQ(screen.cell(c.row, c.column).foreground, c.foreground) << c.row << "," << c.column;
  }
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int column = 1; column <= Console::kColumns; ++column) {
      ASSERT_EQ(screen.cell(row, column).background, 0) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace quillory
