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
#include <utility>
#include <vector>

namespace quillory {

// A date as the screen shows it: at most 8 characters.
class ShownDate {
 public:
  void assign(std::string_view text) {
    size_ = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), bytes_.size()));
    std::memcpy(bytes_.data(), text.data(), size_);
  }
  std::string_view text() const { return std::string_view(bytes_.data(), size_); }

 private:
  std::array<char, 8> bytes_{};
  std::uint8_t size_ = 0;
};

// What the screen shows of the scan at one moment.
struct Figures {
  float downloads_found = 0;
  bool logoff_seen = false;
  bool any_item = false;
  bool last_was_download = false;
  ShownDate since_date;   // row 8, once a logoff item was seen
  ShownDate logoff_date;  // row 9: the first 8 bytes of logoff_tail
};

// The records of file1.dat not yet wholly on disk, each with what the
// screen showed when it was written, oldest first. At a download only the
// count and the logoff date can differ from the records before it (the
// last item was a download, and the date since which the log runs is set
// once), so that is all a record keeps; they sit in a ring, written field
// by field, because this runs once for every download.
class PendingRecords {
 public:
  // A record that ends at offset `end`, written with the screen at
  // `figures`, as they stand at a download item.
  void push(std::uint64_t end, const Figures& figures) {
    if (count_ == ring_.size()) grow();
    Record& record = ring_[(first_ + count_) & (ring_.size() - 1)];
    record.end = end;
    record.downloads_found = figures.downloads_found;
    record.logoff_seen = figures.logoff_seen;
    record.logoff_date = figures.logoff_date;
    if (figures.logoff_seen && !since_known_) {
      since_date_ = figures.since_date;
      since_known_ = true;
    }
    ++count_;
  }

  // Forgets the records that end at or before `on_disk`.
  void drop_through(std::uint64_t on_disk) {
    while (count_ > 0 && ring_[first_].end <= on_disk) {
      first_ = (first_ + 1) & (ring_.size() - 1);
      --count_;
    }
  }

  // The figures at the first record that ends after `on_disk`, if any.
  // (Called once, after a failed write.)
  std::optional<Figures> figures_after(std::uint64_t on_disk) const {
    for (std::size_t i = 0; i < count_; ++i) {
      const Record& record = ring_[(first_ + i) & (ring_.size() - 1)];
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

  void clear() { first_ = count_ = 0; }

 private:
  struct Record {
    std::uint64_t end;  // offset just after the record
    float downloads_found;
    bool logoff_seen;
    ShownDate logoff_date;
  };

  [[gnu::noinline]] void grow() {
    std::vector<Record> larger(std::max<std::size_t>(2 * ring_.size(), 1024));
    for (std::size_t i = 0; i < count_; ++i) larger[i] = ring_[(first_ + i) & (ring_.size() - 1)];
    ring_ = std::move(larger);
    first_ = 0;
  }

  std::vector<Record> ring_;  // a power of two of them
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  ShownDate since_date_;
  bool since_known_ = false;
};

}  // namespace quillory
