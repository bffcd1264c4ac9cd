// Support shared by the fuzz targets: a check that stops the fuzzer with a
// message, a scratch directory for the process, a Source that hands out its
// bytes in chunks of varying size (as File does at its buffer's edges), and
// literal, byte-at-a-time readings of the record rules that the optimized
// code is compared against.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/channel.h"

namespace quillory::fuzz {

// Stops the run with a report; libFuzzer then saves the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n%s\n", what, detail.c_str());
  std::abort();
}
inline void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fail(what, detail);
}

// The bytes of a text, escaped for a failure report.
inline std::string shown(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// One scratch directory per fuzzing process, removed when it exits.
class ScratchDir {
 public:
  static const std::filesystem::path& path() {
    static ScratchDir dir;
    return dir.path_;
  }

 private:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("mkdtemp");
    path_ = pattern;
    owner_ = ::getpid();
  }
  ~ScratchDir() {
    // A forked child (libFuzzer's -fork mode does not fork, but a test may)
    // must not remove its parent's directory.
    if (::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path path_;
  pid_t owner_;
};

// A tiny random generator: the fuzzer's bytes seed it, so a run is repeatable.
class Steps {
 public:
  explicit Steps(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// A Source like File: the data end at the first 0x1A, and span() gives the
// rest of the current buffer load only. The size of each load is drawn from
// `steps` between 1 and `max_chunk`, so every split of the bytes is tried.
class ChunkedSource {
 public:
  ChunkedSource(std::string_view bytes, std::size_t max_chunk, std::uint64_t seed)
      : bytes_(bytes.substr(0, bytes.find(kEndOfDataMark))),
        max_chunk_(max_chunk == 0 ? 1 : max_chunk),
        steps_(seed) {}
  int peek() {
    if (pos_ < limit_) return static_cast<unsigned char>(bytes_[pos_]);
    return refill() ? static_cast<unsigned char>(bytes_[pos_]) : kEnd;
  }
  void advance() {
    check(pos_ < limit_, "advance past the buffered bytes");
    ++pos_;
  }
  std::string_view span() {
    if (pos_ >= limit_ && !refill()) return {};
    return bytes_.substr(pos_, limit_ - pos_);
  }
  void consume(std::size_t n) {
    check(pos_ + n <= limit_, "consume past the buffered bytes");
    pos_ += n;
  }
  bool at_end_of_data() { return peek() == kEnd; }
  std::size_t position() const { return pos_; }

 private:
  bool refill() {
    if (pos_ >= bytes_.size()) return false;
    limit_ = std::min(bytes_.size(), pos_ + 1 + steps_.below(max_chunk_));
    return true;
  }
  std::string_view bytes_;
  std::size_t max_chunk_;
  Steps steps_;
  std::size_t pos_ = 0;
  std::size_t limit_ = 0;
};

// The reading rules of the work files, one byte at a time, exactly as the
// program's conventions state them. Slow and plain on purpose.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view bytes)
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

}  // namespace quillory::fuzz
