// Test support: the reading rules of the work files and the log, one byte
// at a time, exactly as the program's conventions state them. Slow and plain
// on purpose: the item reader (records/item_reader.h), which takes items in
// pieces from a buffer, is tested and fuzzed against it. Header-only, shared
// by the tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/channel.h"

namespace quillory::literal {

// Reads the bytes before the first end-of-data mark.
class ItemReader {
 public:
  explicit ItemReader(std::string_view bytes)
      : data_(bytes.substr(0, bytes.find(kEndOfDataMark))) {}

  bool at_end() const { return pos_ >= data_.size(); }
  std::size_t position() const { return pos_; }
  void skip_to(std::size_t pos) { pos_ = pos; }

  // A text item, trimmed as an unquoted one is; nothing when the data end
  // before any byte other than a blank.
  std::optional<std::string> text_item() {
    bool quoted = false;
    auto taken = item(false, quoted);
    if (!taken || quoted) return taken;
    std::size_t first = 0;
    while (first < taken->size() &&
           ((*taken)[first] == ' ' || (*taken)[first] == '\t' || (*taken)[first] == '\n')) {
      ++first;
    }
    std::size_t last = taken->size();
    while (last > first && (*taken)[last - 1] == ' ') --last;
    return taken->substr(first, last - first);
  }

  // The bytes a number item takes (its value is text_value of them).
  std::optional<std::string> number_item_bytes() {
    bool quoted = false;
    return item(true, quoted);
  }

  std::optional<std::string> line() {
    if (at_end()) return std::nullopt;
    std::string line;
    for (;;) {
      const int b = peek();
      if (b == kEnd) return line;
      ++pos_;
      if (b == '\r') {
        if (peek() == '\n') ++pos_;
        return line;
      }
      if (b == 0) continue;
      line += static_cast<char>(b);
      if (b == '\n') {
        while (peek() == '\n') {
          ++pos_;
          line += '\n';
        }
        if (peek() == '\r') {
          ++pos_;
          line += '\r';
        }
      }
    }
  }

 private:
  int peek() const { return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_]) : kEnd; }

  // After a closing quote or a blank that ended a number item.
  void finish() {
    while (peek() == ' ') ++pos_;
    if (peek() == ',') {
      ++pos_;
    } else if (peek() == '\r') {
      ++pos_;
      if (peek() == '\n') ++pos_;
    }
  }

  std::optional<std::string> item(bool number, bool& quoted) {
    while (peek() == ' ') ++pos_;
    if (peek() == kEnd) return std::nullopt;
    std::string taken;
    if (!number && peek() == '"') {
      quoted = true;
      ++pos_;
      for (;;) {
        const int b = peek();
        if (b == kEnd) return taken;
        ++pos_;
        if (b == '"') {
          finish();
          return taken;
        }
        if (b != 0) taken += static_cast<char>(b);
      }
    }
    for (;;) {
      const int b = peek();
      if (b == kEnd) return taken;
      ++pos_;
      if (b == ',') return taken;
      if (number && b == ' ') {
        finish();
        return taken;
      }
      if (b == '\r') {
        if (peek() == '\n') ++pos_;
        return taken;
      }
      if (b == '\n') {
        if (number) taken += '\n';
        while (peek() == '\n') {
          ++pos_;
          if (number) taken += '\n';
        }
        if (peek() == '\r') ++pos_;
        continue;
      }
      if (b == 0) continue;
      taken += static_cast<char>(b);
    }
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace quillory::literal
