// What the log scan keeps of one log item. An item of the activity log has
// no length limit (a stray double quote opens a quoted item that may run to
// the end of a huge log), so the scan never holds one whole: the stages
// need only its first 50 bytes (the name extraction), its last 15 (the
// logoff date), its length and whether each marker occurs in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillory {

inline constexpr std::string_view kLogoffMarker = "logged off at";
inline constexpr std::string_view kDownloadMarker = "Downloaded file:";

struct LogItem {
  static constexpr std::size_t kHead = 50;
  static constexpr std::size_t kTail = 15;

  std::uint64_t length = 0;  // of the whole item, as the item reader gives it
  std::array<char, kHead> head_bytes{};
  std::array<char, kTail> tail_bytes{};
  bool logoff = false;    // holds "logged off at"
  bool download = false;  // holds "Downloaded file:"

  // The first 50 bytes (all of a shorter item) and the last 15.
  std::string_view head() const {
    return std::string_view(head_bytes.data(), length < kHead ? length : kHead);
  }
  std::string_view tail() const {
    const std::size_t n = length < kTail ? length : kTail;
    return std::string_view(tail_bytes.data() + kTail - n, n);
  }
};

// A sink for read_item that builds the LogItem of a text item from the
// bytes the reader takes, applying the trimming of unquoted items (leading
// blanks, TABs and LFs; trailing blanks) without holding the item.
class LogItemSink {
 public:
  explicit LogItemSink(LogItem& item) : item_(item) {}
  void begin(bool quoted);
  void take(std::string_view bytes);
  // Completes the item (its trailing blanks are dropped, its markers
  // known); call once it is read.
  void finish();

 private:
  void append(std::string_view bytes);
  void append_blanks(std::uint64_t count);

  LogItem& item_;
  bool quoted_ = false;
  bool leading_ = false;          // still skipping the leading bytes
  std::uint64_t pending_blanks_ = 0;  // blanks that end the item so far
};

}  // namespace quillory
