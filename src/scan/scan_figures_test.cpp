// The figures of file1.dat's block waiting for the disk: after a refused
// write, the figures at any record of the block must be those the screen
// showed when it was written, whatever came between the records.
#include "scan/scan_figures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillory {
namespace {

void expect_same(const std::optional<Figures>& got, const Figures& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->downloads_found, want.downloads_found);
  EXPECT_EQ(got->logoff_seen, want.logoff_seen);
  EXPECT_TRUE(got->any_item);
  EXPECT_TRUE(got->last_was_download);
  EXPECT_EQ(got->since_date.text(), want.since_date.text());
  EXPECT_EQ(got->logoff_date.text(), want.logoff_date.text());
}

// A scan's figures, moved item by item as the scan moves them, with the
// figures at each record of the block kept whole.
struct Scan {
  Figures now;
  BlockFigures block;
  std::vector<Figures> at_record;

  void download(bool named) {
    now.any_item = true;
    now.last_was_download = true;
    now.downloads_found += 1;
    if (named) {
      block.record(now);
      at_record.push_back(now);
    } else {
      block.nameless();
    }
  }
  void logoff(const std::string& date) {
    now.any_item = true;
    now.last_was_download = false;
    if (!now.logoff_seen) now.since_date.assign(date);
    now.logoff_seen = true;
    now.logoff_date.assign(date);
    block.logoff(now);
  }
  void flushed() {
    block.clear();
    at_record.clear();
  }
  void expect_every_record() {
    for (std::size_t k = 0; k < at_record.size(); ++k) {
      SCOPED_TRACE(k);
      expect_same(block.figures_at(k), at_record[k]);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(block.figures_at(at_record.size()).has_value());
  }
};

TEST(BlockFigures, EveryRecordOfTheBlockShowsWhatTheScreenShowedThen) {
  // Blocks of records among downloads without a name and logoff items,
  // dates that change and dates that repeat; the count from 0 and from just
  // below 2^24, where a single-precision count stops moving.
  std::mt19937 random(7);
  for (const float start : {0.0f, 16777200.0f}) {
    SCOPED_TRACE(start);
    Scan scan;
    scan.now.downloads_found = start;
    for (int block = 0; block < 4; ++block) {
      for (int item = 0; item < 400; ++item) {
        const unsigned draw = random() % 10;
        if (draw < 6) {
          scan.download(true);
        } else if (draw < 8) {
          scan.download(false);
        } else {
          scan.logoff("0" + std::to_string(1 + random() % 3) + "-01-94");
        }
      }
      scan.expect_every_record();
      scan.flushed();
    }
  }
}

TEST(BlockFigures, ItemsBeforeTheBlocksFirstRecordAreInItsFigures) {
  Scan scan;
  scan.download(false);
  scan.logoff("12-01-94");
  scan.download(false);
  EXPECT_FALSE(scan.block.figures_at(0).has_value());
  scan.download(true);
  scan.logoff("12-02-94");
  scan.download(true);
  scan.expect_every_record();
  EXPECT_EQ(scan.block.figures_at(0)->logoff_date.text(), "12-01-94");
  EXPECT_EQ(scan.block.figures_at(1)->since_date.text(), "12-01-94");
  EXPECT_EQ(scan.block.figures_at(1)->downloads_found, 4);
}

TEST(BlockFigures, RecordsBeforeAnyLogoffShowNoDates) {
  Scan scan;
  for (int n = 0; n < 5; ++n) scan.download(true);
  scan.logoff("01-01-94");
  scan.download(true);
  scan.expect_every_record();
  EXPECT_FALSE(scan.block.figures_at(4)->logoff_seen);
  EXPECT_TRUE(scan.block.figures_at(5)->logoff_seen);
}

}  // namespace
}  // namespace quillory
