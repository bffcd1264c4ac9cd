// What the status screen shows of the log scan, and what the scan keeps of
// it for the records of file1.dat that are not yet on disk: when the system
// refuses a write, the screen must show the scan as it stood at the first
// record that did not reach the file whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace quillory {

// A text of at most N bytes, kept in place: longer ones are cut to N.
template <std::size_t N>
class ShortText {
 public:
  void assign(std::string_view text) {
    if (text.size() >= N) {  // the usual date: a copy of a known size
      size_ = N;
      std::memcpy(bytes_.data(), text.data(), N);
      return;
    }
    size_ = static_cast<std::uint8_t>(text.size());
    bytes_ = {};  // so that equal texts are equal bytes
    std::memcpy(bytes_.data(), text.data(), size_);
  }
  std::string_view text() const { return std::string_view(bytes_.data(), size_); }
  friend bool operator==(const ShortText& a, const ShortText& b) {
    return a.size_ == b.size_ &&
           std::memcmp(a.bytes_.data(), b.bytes_.data(), N) == 0;  // N known: no call
  }

 private:
  static_assert(N < 256);
  std::array<char, N> bytes_{};
  std::uint8_t size_ = 0;
};

// A date as the screen shows it: at most 8 characters.
using ShownDate = ShortText<8>;

// What the screen shows of the scan at one moment.
struct Figures {
  float downloads_found = 0;
  bool logoff_seen = false;
  bool any_item = false;
  bool last_was_download = false;
  ShownDate since_date;   // row 8, once a logoff item was seen
  ShownDate logoff_date;  // row 9: the first 8 bytes of the last logoff item's tail
};

// What the screen showed at each record of the block of file1.dat that
// its buffer holds, kept so that the figures at any of them can be made
// again when the system refuses the block: the figures at its first
// record, and what changed between records other than the count's one
// step a download (downloads without a name, a logoff item's date). Those
// changes are rare next to the records, and nothing at all is kept for
// each record, because this runs once for every download.
class BlockFigures {
 public:
  // A record, written with the screen at `figures` (at a download item).
  void record(const Figures& figures) {
    if (records_ == 0) {
      first_ = figures;
      now_ = {0, 0, figures.logoff_seen, figures.since_date, figures.logoff_date};
    }
    ++records_;
  }
  // A download item without a name.
  void nameless() {
    if (records_ > 0) gap().nameless += 1;
  }
  // A logoff item, taken into `figures`.
  void logoff(const Figures& figures) {
    if (records_ == 0 ||
        (figures.logoff_seen == now_.logoff_seen && figures.logoff_date == now_.logoff_date))
      return;
    Gap& changed = gap();
    changed.logoff_seen = now_.logoff_seen = figures.logoff_seen;
    changed.since_date = now_.since_date = figures.since_date;
    changed.logoff_date = now_.logoff_date = figures.logoff_date;
  }
  // The block went to the system: the next record begins another.
  void clear() {
    records_ = 0;
    gaps_.clear();
  }
  std::uint64_t records() const { return records_; }

  // The figures at the block's record `k` (from 0), if it has one.
  std::optional<Figures> figures_at(std::uint64_t k) const {
    if (k >= records_) return std::nullopt;
    Figures figures = first_;
    auto gap = gaps_.begin();
    for (std::uint64_t record = 1; record <= k; ++record) {
      for (; gap != gaps_.end() && gap->before == record; ++gap) {
        for (std::uint64_t n = 0; n < gap->nameless; ++n) figures.downloads_found += 1;
        figures.logoff_seen = gap->logoff_seen;
        figures.since_date = gap->since_date;
        figures.logoff_date = gap->logoff_date;
      }
      figures.downloads_found += 1;  // the record's own download
    }
    figures.any_item = true;
    figures.last_was_download = true;
    return figures;
  }

 private:
  // What changed before the block's record `before`; the dates are those
  // after the change.
  struct Gap {
    std::uint64_t before;
    std::uint64_t nameless;
    bool logoff_seen;
    ShownDate since_date;
    ShownDate logoff_date;
  };
  Gap& gap() {
    if (gaps_.empty() || gaps_.back().before != records_)
      gaps_.push_back({records_, 0, now_.logoff_seen, now_.since_date, now_.logoff_date});
    return gaps_.back();
  }

  Figures first_;
  std::uint64_t records_ = 0;
  Gap now_{};  // the dates as they stand
  // At most one a record: the memory is the block's, whatever the log.
  std::vector<Gap> gaps_;
};

}  // namespace quillory
