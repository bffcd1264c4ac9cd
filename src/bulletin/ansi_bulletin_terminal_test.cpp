// The ANSI bulletin as a caller sees it: the complete run's bulletin played
// page by page into a real terminal (a detached tmux window of 80 by 25
// cells), as the board shows it: the file turned from code page 437 into
// the terminal's UTF-8 with its control bytes left to act, each page shown
// on its own because the board clears the screen where the file says
// "@CLS@". Every cell of both pages is read back with its colours and held
// against the screen layout: the grid on rows 3 to 16 from column 2 to 77,
// names and counts in their columns, the title on row 2.
#include <gtest/gtest.h>

// tmux and the process calls that drive it are POSIX's.
#ifdef _WIN32
#include "testing/posix_only.h"

namespace quillory {
namespace {
POSIX_ONLY_TEST(
    AnsiBulletinTerminal, BothPagesLandOnTheirRowsAndColumnsInTheirColours,
    "tmux, a POSIX terminal; the Windows console is checked by WindowsConsole.RestoredAfterTheRun")
}  // namespace
}  // namespace quillory
#else

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cp437.h"
#include "testing/log_text.h"
#include "testing/program_runner.h"
#include "testing/tmux_session.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::cat;
using testing::configuration_text;
using testing::find_on_path;
using testing::Grid;
using testing::grid_text;
using testing::kBold;
using testing::kDefaultColour;
using testing::kPaneColumns;
using testing::kPaneRows;
using testing::parse_capture;
using testing::read_file;
using testing::run_program;
using testing::SeenCell;
using testing::set_title_command;
using testing::shell_quoted;
using testing::TempDir;
using testing::TmuxServer;
using testing::write_file;

// Terminal colour indexes (SGR 30 to 37 less 30).
constexpr int kBlack = 0;
constexpr int kRed = 1;
constexpr int kYellow = 3;
constexpr int kBlue = 4;
constexpr int kCyan = 6;
constexpr int kWhite = 7;

constexpr std::string_view kBbs = "Night Owl BBS";
constexpr std::string_view kSince = "12-01-94";
constexpr std::string_view kSysop = "Olive Operator";

// Row r of the ranking: a name of 5 to 12 characters and the count 61 - r,
// so that the log's order is already the ranking's and every cell is filled.
std::string name_of_row(int r) {
  return std::string(static_cast<std::size_t>(1 + r % 8), static_cast<char>('A' + (r - 1) % 26)) +
         ".ZIP";
}
int count_of_row(int r) { return 61 - r; }

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

// What one cell should show: its glyph and, for a glyph that is not a
// blank, its foreground and whether it is bold; the background is red on
// the heading cells and black (or the terminal's own, which a caller's
// screen shows black) everywhere else.
struct Wanted {
  std::string glyph = " ";
  int foreground = kDefaultColour;
  bool bold = false;
  bool red_ground = false;
};

class ExpectedPage {
 public:
  ExpectedPage() : cells_(kPaneRows + 1, std::vector<Wanted>(kPaneColumns + 1)) {}

  // Writes `text` (ASCII) from `column` on.
  void text(int row, int column, std::string_view text, int foreground, bool bold,
            bool red_ground = false) {
    for (char c : text) cells_[row][column++] = {std::string(1, c), foreground, bold, red_ground};
  }
  void glyph(int row, int column, std::string_view glyph, int foreground) {
    cells_[row][column] = {std::string(glyph), foreground, true, false};
  }
  const Wanted& at(int row, int column) const { return cells_[row][column]; }

 private:
  std::vector<std::vector<Wanted> > cells_;  // [row][column], from 1
};

// The box line of a row: its left edge at column 2, dividers at 27 and 52,
// its right edge at 77, horizontals between.
void box_line(ExpectedPage& page, int row, std::string_view left, std::string_view divider,
              std::string_view right) {
  for (int column = 3; column <= 76; ++column) page.glyph(row, column, "\u2500", kBlue);
  page.glyph(row, 2, left, kBlue);
  page.glyph(row, 27, divider, kBlue);
  page.glyph(row, 52, divider, kBlue);
  page.glyph(row, 77, right, kBlue);
}

// Page 1 shows rows 1 to 30 of the ranking, page 2 rows 31 to 60 and the
// SysOp line.
ExpectedPage expected_page(int page_number) {
  ExpectedPage page;
  const std::string lead = cat({"  ", kBbs});
  const std::string phrase = " - Top 60 Downloaded Files Since ";
  page.text(2, 1, lead, kWhite, true);
  page.text(2, 1 + static_cast<int>(lead.size()), phrase, kCyan, true);
  page.text(2, 1 + static_cast<int>(lead.size() + phrase.size()), kSince, kYellow, true);

  box_line(page, 3, "\u250C", "\u252C", "\u2510");
  box_line(page, 5, "\u251C", "\u253C", "\u2524");
  box_line(page, 16, "\u2514", "\u2534", "\u2518");
  for (int row = 4; row <= 15; ++row) {
    if (row == 5) continue;
    for (int column : {2, 27, 52, 77}) page.glyph(row, column, "\u2502", kBlue);
  }
  const int first_cell_column[3] = {3, 28, 53};
  for (int cell = 0; cell < 3; ++cell) {
    page.text(4, first_cell_column[cell], "   FILENAME       # DL  ", kWhite, true, true);
  }
  const int first_row = page_number == 1 ? 1 : 31;
  for (int row = 6; row <= 15; ++row) {
    for (int cell = 0; cell < 3; ++cell) {
      const int r = first_row + (row - 6) + 10 * cell;
      const int name_column = first_cell_column[cell] + 1;
      page.text(row, name_column, padded(name_of_row(r), 18), kYellow, true);
      page.text(row, name_column + 18, padded(std::to_string(count_of_row(r)), 5), kWhite, true);
    }
  }
  if (page_number == 1) {
    page.text(18, 1, "@PAUSE@", kDefaultColour, false);
  } else {
    const int after_name = 1 + static_cast<int>(testing::product_name().size());
    page.text(17, 1, testing::product_name(), kRed, true);
    page.text(17, after_name, "  SysOp:", kYellow, true);
    page.text(17, after_name + 8, cat({" ", padded(kSysop, 35)}), kCyan, true);
    page.text(19, 1, "@PAUSE@", kDefaultColour, false);
  }
  return page;
}

std::string colour_name(int colour) {
  static const char* const kNames[8] = {"black", "red",     "green", "yellow",
                                        "blue",  "magenta", "cyan",  "white"};
  if (colour == kDefaultColour) return "the terminal's default";
  if (colour >= 0 && colour < 8) return kNames[colour];
  return "colour " + std::to_string(colour);
}

// Every difference between what the terminal shows and the page, one line
// each (the first 20).
std::string page_differences(const Grid& seen, const ExpectedPage& page) {
  std::vector<std::string> wrong;
  for (int row = 1; row <= kPaneRows; ++row) {
    for (int column = 1; column <= kPaneColumns; ++column) {
      const SeenCell& cell = seen[row - 1][column - 1];
      const Wanted& want = page.at(row, column);
      const std::string where = cat({"row ", std::to_string(row), ", column ",
                                     std::to_string(column), ": '", cell.glyph, "'"});
      if (cell.glyph != want.glyph) {
        wrong.push_back(cat({where, " where '", want.glyph, "' belongs"}));
        continue;
      }
      if (want.red_ground != (cell.background == kRed)) {
        wrong.push_back(cat({where, " on ", colour_name(cell.background), ", expected ",
                             want.red_ground ? "red" : "black"}));
        continue;
      }
      if (!want.red_ground && cell.background != kBlack && cell.background != kDefaultColour) {
        wrong.push_back(cat({where, " on ", colour_name(cell.background), ", expected black"}));
        continue;
      }
      if (want.glyph == " ") continue;  // a blank's foreground cannot be seen
      if (cell.foreground != want.foreground) {
        wrong.push_back(cat({where, " in ", colour_name(cell.foreground), ", expected ",
                             colour_name(want.foreground)}));
      } else if (((cell.attributes & kBold) != 0) != want.bold) {
        wrong.push_back(cat({where, want.bold ? " is not bold" : " is bold"}));
      }
    }
  }
  std::string out;
  for (std::size_t k = 0; k < wrong.size() && k < 20; ++k) out += wrong[k] + "\n";
  if (wrong.size() > 20) out += cat({"... and ", std::to_string(wrong.size() - 20), " more\n"});
  return out;
}

TEST(AnsiBulletinTerminal, BothPagesLandOnTheirRowsAndColumnsInTheirColours) {
  const std::string tmux = find_on_path("tmux");
  if (tmux.empty()) {
    GTEST_SKIP() << "tmux was not found on PATH: the ANSI bulletin cannot be played in a real "
                    "terminal here (install tmux to run this test)";
  }

  // The run that makes the bulletin.
  TempDir dir;
  const fs::path board = dir / "board";
  fs::create_directory(board);
  std::string log = "SYSOP logged off at 12-01-94  22:15\r\n";
  for (int r = 1; r <= 60; ++r) {
    for (int k = 0; k < count_of_row(r); ++k) {
      log += cat({"Downloaded file: ", name_of_row(r), "..............\r\n"});
    }
  }
  write_file(board / "ACTIVITY.LOG", log);
  write_file(board / "quillory.cfg",
             configuration_text(kBbs, kSysop, "ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT"));
  const auto run = run_program(board);
  ASSERT_EQ(run.status, 0) << run.err;

  // The board acts on "@CLS@" by clearing the screen, so the two pages are
  // shown apart, each in its own screenful.
  const std::string bulletin = read_file(board / "BULLETIN.ANS");
  const std::size_t clear = bulletin.find("@CLS@");
  ASSERT_NE(clear, std::string::npos);
  ASSERT_EQ(bulletin.find("@CLS@", clear + 1), std::string::npos);
  write_file(dir / "page1", cp437_to_utf8(bulletin.substr(0, clear), ControlBytes::kept));
  write_file(dir / "page2", cp437_to_utf8(bulletin.substr(clear + 5), ControlBytes::kept));

  std::string script;
  script += cat({"cat ", shell_quoted((dir / "page1").string()), "\n"});
  script += set_title_command("page-1-shown");
  script += shell_quoted(tmux) + " wait-for quillory-page-2\n";
  // The board's clear screen: colours back to the terminal's, all erased,
  // the cursor home.
  script += "printf '\\033[0m\\033[2J\\033[H'\n";
  script += cat({"cat ", shell_quoted((dir / "page2").string()), "\n"});
  script += set_title_command("page-2-shown");
  script += "exec sleep 120\n";
  write_file(dir / "pane.sh", script);
  write_file(dir / "tmux.conf", testing::kTmuxConfig);

  TmuxServer server(tmux, (dir / "tmux.conf").string(), "quillory-bulletin-test");
  ASSERT_EQ(server.start_pane((dir / "pane.sh").string()), "80x25");

  ASSERT_TRUE(server.wait_for_title("page-1-shown"))
      << "page 1 was not shown within two minutes; the pane shows:\n"
      << grid_text(parse_capture(server.capture()));
  const Grid page1 = parse_capture(server.capture());
  ASSERT_EQ(server.command({"wait-for", "-S", "quillory-page-2"}).status, 0);
  ASSERT_TRUE(server.wait_for_title("page-2-shown"))
      << "page 2 was not shown within two minutes; the pane shows:\n"
      << grid_text(parse_capture(server.capture()));
  const Grid page2 = parse_capture(server.capture());

  const std::string differences1 = page_differences(page1, expected_page(1));
  EXPECT_TRUE(differences1.empty()) << "page 1:\n"
                                    << differences1 << "the terminal shows:\n"
                                    << grid_text(page1);
  const std::string differences2 = page_differences(page2, expected_page(2));
  EXPECT_TRUE(differences2.empty()) << "page 2:\n"
                                    << differences2 << "the terminal shows:\n"
                                    << grid_text(page2);
}

}  // namespace
}  // namespace quillory
#endif
