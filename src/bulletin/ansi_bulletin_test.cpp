// The ANSI bulletin, held against its line table byte for byte and, played
// through a small ECMA-48 screen model, against its screen layout: the grid
// must land on the same columns as the monochrome bulletin's, in the colours
// the board's callers are meant to see.
#include "bulletin/ansi_bulletin.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bulletin/mono_bulletin.h"
#include "testing/bulletin_input.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

using testing::BulletinInput;
using testing::golden_input;
using testing::lines_of;
using testing::ranked_names;
using testing::top_table;

// A std::string rather than a literal, so that kEsc + "[40m" + ... concatenates; two bare literals
// cannot be added.
const std::string kEsc = "\x1B";
// The vertical box line as a single code page 437 byte, which is how the bulletin stores it.
const std::string kBar = "\xB3";
const std::string kTitlePhrase = " - Top 60 Downloaded Files Since ";

std::string text_of(const BulletinInput& input) {
  return ansi_bulletin_text(input.bbs_name, input.since_date, input.top_60, input.sysop_name);
}

std::string mono_text_of(const BulletinInput& input) {
  return mono_bulletin_text(input.bbs_name, input.since_date, input.top_60, input.sysop_name);
}

// --- A screen as a conforming terminal keeps it ---------------------------

enum Colour { black = 0, red = 1, yellow = 3, blue = 4, cyan = 6, white = 7 };

// The defaults equal what rendition 0 sets in Screen::control, so an untouched cell looks like a
// blank printed after a reset.
struct Cell {
  char byte = ' ';
  int foreground = white;
  int background = black;
  bool bold = false;
};

// Plays the sequences the bulletin may use on an 80 by 25 screen; any
// other control sequence fails the test.
class Screen {
 public:
  // Carries position and rendition from byte to byte, with rows and columns counted from 1. It
  // returns void because ASSERT_LE needs that to leave the function.
  void play(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1B') {
        // control returns the index of the sequence's last byte, and the loop's ++i then steps
        // past it.
        i = control(bytes, i);
      } else if (c == '\r') {
        column_ = 1;
      } else if (c == '\n') {
        // A line feed moves down without changing the column; the return to column 1 comes from
        // the CR before it.
        ++row_;
        ASSERT_LE(row_, 25) << "the bulletin scrolled the screen";
      } else {
        // Text past column 80 is dropped, not wrapped, while the column keeps counting. An
        // overlong title thus cannot spill onto the row below.
        if (column_ <= 80) cells_[row_ - 1][column_ - 1] = {c, foreground_, background_, bold_};
        ++column_;
      }
    }
  }

  const Cell& at(int row, int column) const { return cells_.at(row - 1).at(column - 1); }
  // Both ends are included, so text(2, 1, 63) gives 63 characters.
  std::string text(int row, int first, int last) const {
    std::string out;
    for (int column = first; column <= last; ++column) out += at(row, column).byte;
    return out;
  }

 private:
  // The sequence that starts at bytes[i]; returns the position of its last byte.
  std::size_t control(std::string_view bytes, std::size_t i) {
    // This function returns a value, so it records failures with EXPECT and carries on; at()
    // throws if the bytes end inside a sequence.
    EXPECT_EQ(bytes.at(i + 1), '[');
    // Starting with one zero makes "[m" act as "[0m". For "[0;1;34m" the loop builds 0, 1 and 34,
    // each ';' opening a new number.
    std::vector<int> params{0};
    // Tells a missing number from a written one: "[C" moves one column, though params[0] is 0 in
    // that case.
    bool given = false;
    std::size_t j = i + 2;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
        given = true;
      } else if (c == ';') {
        params.push_back(0);
      } else {
        break;
      }
    }
    const char final = bytes.at(j);
    switch (final) {
      case 'H':
        row_ = given ? params[0] : 1;
        // The bulletin's "[17H" names a row alone, so the column falls back to 1; each line can
        // then count its columns from the left edge.
        column_ = params.size() > 1 ? params[1] : 1;
        break;
      case 'C':
        // Moves without writing, so the cell stepped over keeps its earlier content and colours.
        column_ += given ? params[0] : 1;
        break;
      case 'J':
        EXPECT_EQ(params[0], 2);
        // Erased cells take the current rendition, so the colour set before the erase shows on the
        // whole screen. The cursor stays where it is.
        for (auto& line : cells_) line.fill({' ', foreground_, background_, bold_});
        break;
      case 'm':
        // Applied from left to right: in "[0;1;34m" the reset must come first, or it would undo
        // the bold and the blue.
        for (const int p : params) {
          if (p == 0) {
            foreground_ = white;
            background_ = black;
            bold_ = false;
          } else if (p == 1) {
            // Bold stays on until a 0. That is how "[33m" inside the grid still gives bold yellow.
            bold_ = true;
          } else if (p >= 30 && p <= 37) {
            foreground_ = p - 30;
          } else if (p >= 40 && p <= 47) {
            background_ = p - 40;
          } else {
            ADD_FAILURE() << "unexpected rendition " << p;
          }
        }
        break;
      default:
        ADD_FAILURE() << "unexpected control sequence ending in '" << final << "'";
    }
    return j;
  }

  std::array<std::array<Cell, 80>, 25> cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = white;
  int background_ = black;
  bool bold_ = false;
};

// The two pages as a caller sees them: the board clears the screen where
// the bulletin says "@CLS@", so page 2 starts on a blank screen.
std::array<Screen, 2> pages_of(const std::string& bytes) {
  // The seven bytes are "@CLS@" and its CR LF. They go to page 1, whose screen keeps the code as
  // plain text on row 19. Page 2 gets a new Screen, so neither cells nor colours carry over from
  // page 1.
  const std::size_t split = bytes.find("@CLS@\r\n");
  EXPECT_NE(split, std::string::npos);
  std::array<Screen, 2> pages;
  pages[0].play(std::string_view(bytes).substr(0, split + 7));
  pages[1].play(std::string_view(bytes).substr(split + 7));
  return pages;
}

// --- Bytes ----------------------------------------------------------------

TEST(AnsiBulletin, MatchesTheGoldenFile) {
  testing::expect_golden("ansi_bulletin.golden", text_of(golden_input()));
}

TEST(AnsiBulletin, HasTheSizeAndLineLengthsOfItsLayout) {
  const std::string bytes = text_of(golden_input());
  // 3648 fixed bytes plus twice 20 + 8 gives 3704, when the product name is 19 characters long.
  EXPECT_EQ(bytes.size(), 3704u);  // 20-character board name, 8-character date
  const std::vector<std::string> lines = lines_of(bytes);
  ASSERT_EQ(lines.size(), 35u);
  // The 60 bytes are the cursor sequence (4), three colour sequences of 7, the two-blank indent
  // and the 33-character phrase. Line lengths here leave out the CR LF.
  const std::size_t title = 60 + 20 + 8;
  // A grid line on rows 6 to 9 is 126 bytes: 4 for the cursor sequence, a blank, a bar and three
  // cells of 40. From row 10 on the row number has two digits, which makes it 127. A cell's 40
  // bytes are a blank, three colour sequences of 5, the 18-byte name, the 5-byte count and a bar.
  const std::size_t expected[35] = {9,   title, 93,  135, 81,  126, 126,   126, 126, 127, 127, 127,
                                    127, 127,   127, 82,  16,  14,  title, 93,  135, 81,  126, 126,
                                    126, 126,   127, 127, 127, 127, 127,   127, 82,  89,  16};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), expected[i]) << "line " << i + 1;
  }
  EXPECT_EQ(bytes.substr(0, 11), kEsc + "[40m" + kEsc + "[2J\r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 18), kEsc + "[19H" + kEsc + "[0m@PAUSE@\r\n");
}

TEST(AnsiBulletin, UsesOnlyTheListedControlSequences) {
  std::set<std::string> listed = {"[40m",   "[2J",    "[1C",      "[1;37m", "[1;36m",
                                  "[1;33m", "[1;31m", "[0;1;34m", "[41m",   "[37m",
                                  "[33m",   "[34m",   "[34;40m",  "[0m"};
  for (int row = 2; row <= 19; ++row) listed.insert("[" + std::to_string(row) + "H");
  const std::string bytes = text_of(golden_input());
  int erases = 0;
  for (std::size_t at = bytes.find('\x1B'); at != std::string::npos;
       at = bytes.find('\x1B', at + 1)) {
    // Searches for the four final letters the bulletin uses. A sequence with another ending would
    // run on to the next such letter and so fail the lookup in the list.
    const std::size_t end = bytes.find_first_of("HCJm", at);
    ASSERT_NE(end, std::string::npos);
    const std::string sequence = bytes.substr(at + 1, end - at);
    EXPECT_TRUE(listed.count(sequence)) << "ESC " << sequence << " at byte " << at;
    if (sequence == "[2J") ++erases;
  }
  EXPECT_EQ(erases, 1);  // only line 1 clears; between the pages the board's "@CLS@" does
  for (const char c : bytes) {
    // Where char is signed, a box byte such as 0xC4 is negative and would fail the comparison with
    // 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || byte == 0x1B || byte == '\r' || byte == '\n') << int{byte};
  }
}

TEST(AnsiBulletin, LinesAreThePiecesOfTheLineTable) {
  const std::vector<std::string> lines = lines_of(text_of(golden_input()));
  ASSERT_EQ(lines.size(), 35u);
  // 24 columns between bars, the width of a heading cell's text: 3 + 8 + 7 + 4 + 2.
  const std::string run(24, '\xC4');
  const std::string heading_cell = kEsc + "[41m" + "   " + kEsc + "[37m" + "FILENAME" +
                                   std::string(7, ' ') + "# DL" + "  " + kEsc + "[34;40m" + kBar;
  const std::string title = kEsc + "[2H" + kEsc + "[1;37m" + "  Crossroads Data Line" + kEsc +
                            "[1;36m" + kTitlePhrase + kEsc + "[1;33m" + "03/05/01";
  // The number of the page's title line, counted from 1, while lines counts from 0. lines[first -
  // 1] is therefore the title and lines[first + 13] the bottom of the box.
  for (const std::size_t first : {2u, 19u}) {
    SCOPED_TRACE("page from line " + std::to_string(first));
    EXPECT_EQ(lines[first - 1], title);
    EXPECT_EQ(lines[first], kEsc + "[3H" + kEsc + "[1C" + kEsc + "[0;1;34m" + "\xDA" + run +
                                "\xC2" + run + "\xC2" + run + "\xBF");
    EXPECT_EQ(lines[first + 1],
              kEsc + "[4H" + " " + kBar + heading_cell + heading_cell + heading_cell);
    EXPECT_EQ(lines[first + 2],
              kEsc + "[5H" + " " + "\xC3" + run + "\xC5" + run + "\xC5" + run + "\xB4");
    EXPECT_EQ(lines[first + 13],
              kEsc + "[16H" + " " + "\xC0" + run + "\xC1" + run + "\xC1" + run + "\xD9");
  }
  EXPECT_EQ(lines[16], kEsc + "[18H" + kEsc + "[0m" + "@PAUSE@");
  EXPECT_EQ(lines[17], kEsc + "[19H" + kEsc + "[0m" + "@CLS@");
  EXPECT_EQ(lines[33], kEsc + "[17H" + kEsc + "[1;31m" + testing::product_name() + kEsc + "[1;33m" +
                           "  SysOp:" + kEsc + "[1;36m" + " " + "Ada Lovelace" +
                           std::string(23, ' '));
  EXPECT_EQ(lines[34], kEsc + "[19H" + kEsc + "[0m" + "@PAUSE@");
}

// Leaves out the blank before the cell, which callers add. Name and count must come already padded
// to 18 and 5 characters.
std::string coloured_cell(const std::string& name, const std::string& count) {
  return kEsc + "[33m" + name + kEsc + "[37m" + count + kEsc + "[34m" + kBar;
}

TEST(AnsiBulletin, FilledAndEmptyCellsKeepTheirColourSequences) {
  const std::vector<std::string> lines = lines_of(text_of(golden_input()));
  ASSERT_EQ(lines.size(), 35u);
  // Line 6, screen row 6: rows 1, 11 and 21.
  EXPECT_EQ(lines[5], kEsc + "[6H" + " " + kBar + " " +
                          coloured_cell("GAME.ZIP          ", "10000") + " " +
                          coloured_cell("UTIL11.ARJ        ", "34   ") + " " +
                          coloured_cell("UTIL21.ARJ        ", "24   "));
  // Line 30, screen row 13: rows 38, 48 and 58, none of them ranked.
  const std::string empty = coloured_cell(std::string(18, ' '), std::string(5, ' '));
  // An unranked cell still carries its three colour sequences and its full width, so the file's
  // size does not depend on how many names are ranked.
  EXPECT_EQ(lines[29], kEsc + "[13H" + " " + kBar + " " + empty + " " + empty + " " + empty);
}

TEST(AnsiBulletin, TitleHoldsTheBoardNameWhateverItsLength) {
  const std::string long_name(100, 'N');
  for (const std::string& bbs_name : {std::string(), long_name}) {
    BulletinInput input = golden_input();
    input.bbs_name = bbs_name;
    const std::string bytes = text_of(input);
    // The name appears in both titles, so its length counts twice: 3664 bytes for the empty name
    // and 3864 for the one of 100 characters, which is printed whole.
    EXPECT_EQ(bytes.size(), 3648 + 2 * (bbs_name.size() + 8));
    const std::vector<std::string> lines = lines_of(bytes);
    ASSERT_EQ(lines.size(), 35u);
    const std::string title = kEsc + "[2H" + kEsc + "[1;37m" + "  " + bbs_name + kEsc + "[1;36m" +
                              kTitlePhrase + kEsc + "[1;33m" + "03/05/01";
    EXPECT_EQ(lines[1], title);
    EXPECT_EQ(lines[18], title);
  }
}

TEST(AnsiBulletin, SysopLineIsAlwaysEightyNineBytes) {
  for (const std::string& name :
       {std::string("Bob"), std::string("Very Long Sysop Name Of This Board Here, Really")}) {
    BulletinInput input = golden_input();
    input.sysop_name = name;
    const std::vector<std::string> lines = lines_of(text_of(input));
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[33].size(), 89u);
    // "Bob" gains 32 blanks, and the 47-character name is cut to 35.
    std::string field = name.substr(0, 35);
    field.resize(35, ' ');
    // The field starts at byte 54, after the cursor sequence (5), three colour sequences of 7, the
    // product name (19), "  SysOp:" (8) and a blank.
    EXPECT_EQ(lines[33].substr(54), field);
  }
}

// --- The screen -----------------------------------------------------------

TEST(AnsiBulletin, PagesShowTheMonochromeGridOnRowsThreeToSixteen) {
  // The edges of the two pages: a single name, page 1 exactly full, the first name on page 2, a
  // partly filled page 2 and a full table.
  for (const int ranked : {1, 30, 31, 37, 60}) {
    SCOPED_TRACE(std::to_string(ranked) + " ranked names");
    BulletinInput input = golden_input();
    // The golden input already ranks 37 names, so that case keeps its own table.
    if (ranked != 37) input.top_60 = top_table(ranked_names(ranked));
    const std::array<Screen, 2> pages = pages_of(text_of(input));
    const std::vector<std::string> mono = lines_of(mono_text_of(input));
    ASSERT_EQ(mono.size(), 34u);
    for (int page = 0; page < 2; ++page) {
      EXPECT_EQ(pages[page].text(2, 1, 63), mono[0]) << "page " << page + 1;
      for (int row = 3; row <= 16; ++row) {
        const std::size_t mono_line = (page == 0 ? 2 : 17) + (row - 3);
        EXPECT_EQ(pages[page].text(row, 1, 77), mono[mono_line - 1])
            << "page " << page + 1 << " row " << row;
        // The box ends at column 77; anything further right would be stray output that the
        // comparison above does not reach.
        EXPECT_EQ(pages[page].text(row, 78, 80), "   ");
      }
    }
    EXPECT_EQ(pages[0].text(17, 1, 80), std::string(80, ' '));
    EXPECT_EQ(pages[1].text(17, 1, 63), mono[30]);
  }
}

TEST(AnsiBulletin, ColoursAreThoseOfTheScreenLayout) {
  const std::array<Screen, 2> pages = pages_of(text_of(golden_input()));
  // Checks blanks too, although their foreground cannot be seen, so a colour sequence that moves
  // by one column is caught.
  auto expect_colour = [](const Screen& screen, int row, int first, int last, int foreground,
                          int background, bool bold) {
    for (int column = first; column <= last; ++column) {
      const Cell& cell = screen.at(row, column);
      EXPECT_EQ(cell.foreground, foreground) << "row " << row << " column " << column;
      EXPECT_EQ(cell.background, background) << "row " << row << " column " << column;
      EXPECT_EQ(cell.bold, bold) << "row " << row << " column " << column;
    }
  };
  for (const Screen& page : pages) {
    expect_colour(page, 2, 1, 22, white, black, true);    // two blanks and the board's name
    expect_colour(page, 2, 23, 55, cyan, black, true);    // the phrase
    expect_colour(page, 2, 56, 63, yellow, black, true);  // the date
    expect_colour(page, 3, 2, 77, blue, black, true);
    expect_colour(page, 4, 1, 2, blue, black, true);
    for (const int cell : {3, 28, 53}) {
      // The heading changes the background first and turns white after three blanks, so those
      // blanks still hold the blue of the bar before them.
      expect_colour(page, 4, cell, cell + 2, blue, red, true);
      expect_colour(page, 4, cell + 3, cell + 23, white, red, true);
      expect_colour(page, 4, cell + 24, cell + 24, blue, black, true);
    }
    for (int row = 5; row <= 16; ++row) {
      expect_colour(page, row, 1, 2, blue, black, true);
      // These two rows are box lines and have no cells.
      if (row == 5 || row == 16) continue;
      for (const int cell : {3, 28, 53}) {
        // A cell spans 25 columns: one blank still in the bar's blue, 18 for the name, 5 for the
        // count and the next bar. Cells therefore start at columns 3, 28 and 53.
        expect_colour(page, row, cell, cell, blue, black, true);
        expect_colour(page, row, cell + 1, cell + 18, yellow, black, true);
        expect_colour(page, row, cell + 19, cell + 23, white, black, true);
        expect_colour(page, row, cell + 24, cell + 24, blue, black, true);
      }
    }
  }
  EXPECT_EQ(pages[0].text(18, 1, 7), "@PAUSE@");
  // Not bold, which shows that the reset before the code ended the grid's bold blue.
  expect_colour(pages[0], 18, 1, 7, white, black, false);
  EXPECT_EQ(pages[0].text(19, 1, 5), "@CLS@");
  EXPECT_EQ(pages[1].text(18, 1, 80), std::string(80, ' '));
  EXPECT_EQ(pages[1].text(19, 1, 7), "@PAUSE@");
  expect_colour(pages[1], 19, 1, 7, white, black, false);
  // 19 columns of product name, 8 of label, then a blank and the 35-character field, ending at
  // column 63.
  expect_colour(pages[1], 17, 1, 19, red, black, true);
  expect_colour(pages[1], 17, 20, 27, yellow, black, true);
  expect_colour(pages[1], 17, 28, 63, cyan, black, true);
}

}  // namespace
}  // namespace quillory
