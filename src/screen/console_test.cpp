/*
 * Checks the Console model on its own, with no display attached: what a write changes, what it
 * must leave alone, and where the cursor ends up. Most tests clear the screen first, since a new
 * Console holds 0x00 bytes and not blanks. Positions count from 1.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

// The bytes of columns first to last of a row.
std::string columns(const Console& screen, int row, int first, int last) {
  return screen.row_bytes(row).substr(static_cast<std::size_t>(first - 1),
                                      static_cast<std::size_t>(last - first + 1));
}

TEST(ConsoleTest, FreshConsoleHoldsNulCellsAndWritesLightGreyOnBlack) {
  Console screen;
  EXPECT_EQ(screen.row_bytes(1), std::string(80, '\0'));
  EXPECT_EQ(screen.row_bytes(25), std::string(80, '\0'));
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ConsoleTest, ClearScreenFillsBlanksInTheCurrentColoursAndHomesTheCursor) {
  Console screen;
  screen.move_cursor(7, 9);
  screen.show_message("old");
  screen.set_colour(14, 1);
  screen.move_cursor(20, 40);
  // The colours set just before must fill the whole screen, and both the old text on row 7 and the
  // cursor position at row 20 must be gone.
  screen.clear_screen();
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int column = 1; column <= Console::kColumns; ++column) {
      ASSERT_EQ(screen.cell(row, column), (Cell{' ', 14, 1})) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ConsoleTest, SetColourChangesLaterCellsOnly) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(2, 1);
  screen.show_message("ab");
  screen.set_colour(12, 4);
  EXPECT_EQ(screen.cell(2, 1), (Cell{'a', 7, 0}));
  screen.move_cursor(2, 3);
  screen.show_message("c");
  EXPECT_EQ(screen.cell(2, 3), (Cell{'c', 12, 4}));
  EXPECT_EQ(screen.cell(2, 4), (Cell{' ', 7, 0}));
}

TEST(ConsoleTest, ShorterMessageLeavesTheTailOfTheLongerOneInItsOwnColours) {
  Console screen;
  screen.clear_screen();
  screen.set_colour(12, 0);
  screen.move_cursor(12, 23);
  screen.show_message("Counting downloaded files,");
  screen.set_colour(3, 0);
  screen.move_cursor(12, 23);
  // The five characters cover columns 23 to 27, so "Count" is replaced and "ing" stays from column
  // 28 on, still in colour 12.
  screen.show_message("Short");
  EXPECT_EQ(columns(screen, 12, 23, 48), "Shorting downloaded files,");
  EXPECT_EQ(screen.cell(12, 27), (Cell{'t', 3, 0}));
  EXPECT_EQ(screen.cell(12, 28), (Cell{'i', 12, 0}));
  // The move to the next row erased nothing there.
  EXPECT_EQ(screen.row_bytes(13), std::string(80, ' '));
}

TEST(ConsoleTest, MessageKeepsEveryByteAsItIs) {
  Console screen;
  screen.clear_screen();
  // The length is given because the first byte is 0x00: without it the string would end there and
  // be empty.
  const std::string bytes{"\x00\x1b[31m\r\n\xff", 9};
  screen.show_message(bytes);
  EXPECT_EQ(columns(screen, 1, 1, 9), bytes);
  EXPECT_EQ(screen.row_bytes(2), std::string(80, ' '));
}

TEST(ConsoleTest, BytesPastColumn80AreNotShownAndNeverWrap) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(3, 75);
  // Only six cells, columns 75 to 80, are left on the row, so the last four digits are dropped.
  screen.show_message("0123456789");
  EXPECT_EQ(columns(screen, 3, 75, 80), "012345");
  EXPECT_EQ(screen.row_bytes(4), std::string(80, ' '));
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ConsoleTest, CursorGoesToColumnOneOfTheNextRowEvenForAnEmptyMessage) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(9, 50);
  screen.show_message("");
  EXPECT_EQ(screen.cursor_row(), 10);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.row_bytes(9), std::string(80, ' '));
}

TEST(ConsoleTest, MessageOnTheLastRowDoesNotScroll) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(24, 1);
  screen.show_message("above");
  // No cursor move is needed: the message on row 24 left the cursor at column 1 of row 25.
  screen.show_message("bottom");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(columns(screen, 24, 1, 5), "above");
  EXPECT_EQ(columns(screen, 25, 1, 6), "bottom");
}

TEST(ConsoleTest, PositionsAndColoursOutsideTheScreenStayOnIt) {
  Console screen;
  screen.clear_screen();
  screen.move_cursor(0, 81);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 80);
  screen.move_cursor(26, -3);
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);
  // The colours are masked, not clamped as positions are: 25 keeps its low four bits and gives 9,
  // and 10 keeps its low three and gives 2.
  screen.set_colour(16 + 9, 8 + 2);
  EXPECT_EQ(screen.foreground(), 9);
  EXPECT_EQ(screen.background(), 2);
  // Reading is stricter than moving the cursor: a position off the screen ends the process instead
  // of being taken to the edge.
  EXPECT_DEATH(screen.cell(0, 1), "no such cell");
  EXPECT_DEATH(screen.cell(1, 81), "no such cell");
}

TEST(ConsoleTest, NumberIsShownInItsPrintedForm) {
  struct Case {
    float value;
    std::string shown;
  };
  // A minus sign takes the place of the leading blank, and the change from seven digits to the
  // exponent form lies between 9999999 and 10000000.
  const Case cases[] = {
      {1, " 1 "}, {12, " 12 "}, {9999999, " 9999999 "}, {10000000, " 1E+07 "}, {-3, "-3 "}};
  for (const Case& c : cases) {
    // A new screen for each case keeps the tail of a longer number out of the next comparison.
    Console screen;
    screen.clear_screen();
    screen.move_cursor(14, 51);
    screen.show_number(c.value);
    EXPECT_EQ(columns(screen, 14, 51, 51 + static_cast<int>(c.shown.size()) - 1), c.shown)
        << c.value;
    EXPECT_EQ(screen.cursor_row(), 15);
  }
}

}  // namespace
}  // namespace quillory
