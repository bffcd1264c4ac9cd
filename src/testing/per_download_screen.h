// Test support: the plain form of the scan's download count on the status
// screen. The count is raised by 1 at every download (a single-precision
// number, as the scan holds it) and shown at once, its label first, one
// download after another, as the status screen's rules describe it: the
// screen the scan's batched updates must leave at every count.
#pragma once

#include "records/number_text.h"
#include "records/programmer_error.h"
#include "screen/catalogue.h"
#include "screen/console.h"

namespace quillory::testing {

class PerDownloadScreen {
 public:
  PerDownloadScreen() { screen_.clear_screen(); }
  // As after `count` downloads, each shown in turn, for a count whose text
  // covers every earlier one's (a shortcut past millions of them): one below
  // 10000000, where no text is shorter than an earlier one, or one of the
  // longest text any count has (1.234567E+07).
  explicit PerDownloadScreen(float count) : PerDownloadScreen() {
    expect_contract(count < 10000000 || number_text(count).size() == 12,
                    "PerDownloadScreen: a start whose text does not cover the earlier ones");
    count_ = count;
    show(screen_, Message::downloads_label);
    show(screen_, Message::downloads_count, count_);
  }

  // One more download, shown.
  void download() {
    count_ += 1;
    show(screen_, Message::downloads_label);
    show(screen_, Message::downloads_count, count_);
  }
  // Downloads until the count reaches `count` (or stops growing).
  void download_to(float count) {
    while (count_ < count) {
      const float before = count_;
      download();
      if (count_ == before) return;
    }
  }

  float count() const { return count_; }
  const Console& screen() const { return screen_; }

 private:
  Console screen_;
  float count_ = 0;
};

}  // namespace quillory::testing
