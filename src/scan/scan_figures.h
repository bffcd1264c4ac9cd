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
    size_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::memcpy(bytes_.data(), text.data(), size_);
  }
  std::string_view text() const { return std::string_view(bytes_.data(), size_); }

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

// The records of file1.dat not yet wholly on disk, each with what the
// screen showed when it was written, oldest first. At a download only the
// count and the logoff date can differ from the records before it (the
// last item was a download, and the date since which the log runs is set
// once), so that is all a record keeps, written field by field, because
// this runs once for every download. Records leave in bulk, after the
// file's buffer went to the system.
class PendingRecords {
 public:
  // A record that ends at offset `end`, written with the screen at
  // `figures`, as they stand at a download item.
  void push(std::uint64_t end, const Figures& figures) {
    Record& record = records_.emplace_back();
    record.end = end;
    record.downloads_found = figures.downloads_found;
    record.logoff_seen = figures.logoff_seen;
    record.logoff_date = figures.logoff_date;
    if (figures.logoff_seen && !since_known_) {
      since_date_ = figures.since_date;
      since_known_ = true;
    }
  }

  // Forgets the records that end at or before `on_disk`.
  void drop_through(std::uint64_t on_disk) {
    if (records_.empty() || records_.front().end > on_disk) return;
    auto kept = records_.begin();
    while (kept != records_.end() && kept->end <= on_disk) ++kept;
    records_.erase(records_.begin(), kept);
  }

  // The figures at the first record that ends after `on_disk`, if any.
  // (Called once, after a failed write.)
  std::optional<Figures> figures_after(std::uint64_t on_disk) const {
    for (const Record& record : records_) {
      if (record.end <= on_disk) continue;
      Figures figures;
      figures.downloads_found = record.downloads_found;
      figures.logoff_seen = record.logoff_seen;
      figures.any_item = true;
      figures.last_was_download = true;
      if (record.logoff_seen) figures.since_date = since_date_;
      figures.logoff_date = record.logoff_date;
      return figures;
    }
    return std::nullopt;
  }

  void clear() { records_.clear(); }

 private:
  struct Record {
    std::uint64_t end;  // offset just after the record
    float downloads_found;
    bool logoff_seen;
    ShownDate logoff_date;
  };

  std::vector<Record> records_;
  ShownDate since_date_;
  bool since_known_ = false;
};

}  // namespace quillory
