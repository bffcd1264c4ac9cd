// Support shared by the fuzz targets: a check that stops the fuzzer with a
// message, a scratch directory for the process, a Source that hands out its
// bytes in chunks of varying size (as File does at its buffer's edges), and
// the plain forms the optimized code is compared against, from the
// shared test support.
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

}  // namespace quillory::fuzz
