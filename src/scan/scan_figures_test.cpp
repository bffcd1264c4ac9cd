// The records of file1.dat waiting for the disk: after a failed write, the
// figures of the first record that did not reach the file whole, after
// records have come and gone.
#include "scan/scan_figures.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

// The figures at the download whose record is the n-th (from 1): n
// downloads found, and a logoff dated by the hundreds of n seen before it
// once n passes 50.
Figures figures_at(int n) {
  Figures f;
  f.downloads_found = static_cast<float>(n);
  f.any_item = true;
  f.last_was_download = true;
  if (n > 50) {
    f.logoff_seen = true;
    f.since_date.assign("01-01-94");
    f.logoff_date.assign("day " + std::to_string(n / 100));
  }
  return f;
}

// Record n ends at 10 * n.
constexpr std::uint64_t end_of(int n) { return 10 * static_cast<std::uint64_t>(n); }

void expect_figures_of(const std::optional<Figures>& got, int n) {
  ASSERT_TRUE(got.has_value());
  const Figures want = figures_at(n);
  EXPECT_EQ(got->downloads_found, want.downloads_found);
  EXPECT_EQ(got->logoff_seen, want.logoff_seen);
  EXPECT_TRUE(got->any_item);
  EXPECT_TRUE(got->last_was_download);
  EXPECT_EQ(got->since_date.text(), want.since_date.text());
  EXPECT_EQ(got->logoff_date.text(), want.logoff_date.text());
}

TEST(PendingRecords, FirstRecordNotWhollyOnDiskAfterRecordsCameAndWent) {
  // Records 1 to 1000 go in and all but the last are written out; then
  // more follow.
  PendingRecords pending;
  for (int n = 1; n <= 1000; ++n) pending.push(end_of(n), figures_at(n));
  pending.drop_through(end_of(999));
  for (int n = 1001; n <= 4500; ++n) pending.push(end_of(n), figures_at(n));

  struct Case {
    std::uint64_t on_disk;
    int first_not_whole;  // 0: none
  };
  const Case cases[] = {
      {end_of(999), 1000},       // the oldest record kept
      {end_of(999) + 5, 1000},   // half of it on disk
      {end_of(1000), 1001},      // the first that came after the others left
      {end_of(3047), 3048},      // one among many
      {end_of(4499) + 9, 4500},  // the newest
      {end_of(4500), 0},         // all on disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    const std::optional<Figures> got = pending.figures_after(c.on_disk);
    if (c.first_not_whole == 0) {
      EXPECT_FALSE(got.has_value());
    } else {
      expect_figures_of(got, c.first_not_whole);
    }
  }

  // What is dropped is gone; what is left stays.
  pending.drop_through(end_of(4000));
  expect_figures_of(pending.figures_after(0), 4001);
  pending.clear();
  EXPECT_FALSE(pending.figures_after(0).has_value());
}

TEST(PendingRecords, RecordsBeforeAnyLogoffShowNoDates) {
  PendingRecords pending;
  for (int n = 1; n <= 60; ++n) pending.push(end_of(n), figures_at(n));
  expect_figures_of(pending.figures_after(end_of(10)), 11);
  expect_figures_of(pending.figures_after(end_of(55)), 56);
}

}  // namespace
}  // namespace quillory
