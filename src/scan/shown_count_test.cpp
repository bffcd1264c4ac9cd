// The download count's entry as showing every count would leave it, against
// the plain form that shows them all, around the counts where the text's
// length changes: 10000000 (the exponent form) and 2^24 (where the count
// stops growing).
#include "scan/shown_count.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "screen/catalogue.h"
#include "testing/per_download_screen.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

std::string count_row(const Console& screen) {
  return screen.row_bytes(row_of(Message::downloads_label));
}

// The count shown alone, as the scan shows it after a batch.
Console batched(float count) {
  Console screen;
  screen.clear_screen();
  show(screen, Message::downloads_label);
  show_download_count(screen, count);
  return screen;
}

TEST(ShownCountTest, EqualsTheScreenOfEveryCountShownInTurn) {
  struct Window {
    float start;  // the plain form's start (0: from the first download)
    float from, to;
  };
  const Window windows[] = {
      {0, 1, 120},
      {9998999, 9999990, 10000120},
      {12345589, 12345590, 12345720},
      {16776989, 16777100, 16777216},
  };
  for (const Window& window : windows) {
    testing::PerDownloadScreen every =
        window.start > 0 ? testing::PerDownloadScreen(window.start) : testing::PerDownloadScreen();
    every.download_to(window.from - 1);
    while (every.count() < window.to) {
      every.download();
      const Console screen = batched(every.count());
      ASSERT_EQ(count_row(screen), count_row(every.screen())) << "count " << every.count();
      ASSERT_EQ(screen.cursor_row(), every.screen().cursor_row());
    }
    if (window.to == 16777216) {
      // From 2^24 on the count stays as it is.
      every.download();
      EXPECT_EQ(every.count(), 16777216);
      EXPECT_EQ(count_row(batched(every.count())), count_row(every.screen()));
    }
  }
}

TEST(ShownCountTest, TheFirstExponentFormKeepsTheLastDigitOfTheCountBefore) {
  Console screen;
  screen.clear_screen();
  show(screen, Message::downloads_label);
  show_download_count(screen, 10000000);
  EXPECT_EQ(count_row(screen).substr(33, 26), "Downloads Found = 1E+07 9 ");
}

// A whole run past 10000000 downloads: a log of 320 MB, so on x86-64 alone
// (emulated processors would take minutes).
#if defined(__x86_64__) && !defined(_WIN32)
TEST(ShownCountTest, WholeRunPastTenMillionDownloadsShowsWhatEveryCountLeft) {
  constexpr int kDownloads = 10000003;
  testing::TempDir dir;
  testing::write_file(dir / "quillory.cfg",
                      "Big BBS\r\nSysOp\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\r\n");
  {
    const std::string line = "Downloaded file: A.ZIP........\r\n";
    std::string block;
    for (int i = 0; i < 10000; ++i) block += line;
    std::ofstream log(dir / "ACTIVITY.LOG", std::ios::binary);
    for (int i = 0; i < kDownloads / 10000; ++i) log << block;
    for (int i = 0; i < kDownloads % 10000; ++i) log << line;
  }
  testing::PerDownloadScreen every(9998999);
  every.download_to(kDownloads);
  std::string expected = count_row(every.screen());
  expected.erase(expected.find_last_not_of(' ') + 1);

  const auto result = testing::run_program(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\n" + expected + "\n"), std::string::npos)
      << "expected: " << expected << "\nscreen:\n"
      << result.out;
  EXPECT_NE(expected.find("1E+07 9"), std::string::npos);
}
#endif

}  // namespace
}  // namespace quillory
