// What the log scan keeps of one log item. An item of the activity log has
// no length limit (a stray double quote opens a quoted item that may run to
// the end of a huge log), so the scan never holds one whole: the stages
// need only its first 50 bytes (the name extraction), its last 15 (the
// logoff date), its length and whether each marker occurs in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/channel.h"

namespace quillory {

inline constexpr std::string_view kLogoffMarker = "logged off at";
inline constexpr std::string_view kDownloadMarker = "Downloaded file:";

// Whether `Marker` (8 to 16 bytes) stands at p, within the `room` bytes
// there: two words compared, the second overlapping the first (memcmp
// would be a call to the library, for each candidate of a scan).
template <const std::string_view& Marker>
bool marker_at(const char* p, std::size_t room) {
  constexpr std::size_t kSize = Marker.size();
  static_assert(kSize >= 8 && kSize <= 16);
  if (room < kSize) return false;
  std::uint64_t first, last, marker_first, marker_last;
  std::memcpy(&first, p, 8);
  std::memcpy(&last, p + kSize - 8, 8);
  std::memcpy(&marker_first, Marker.data(), 8);
  std::memcpy(&marker_last, Marker.data() + kSize - 8, 8);
  return ((first ^ marker_first) | (last ^ marker_last)) == 0;
}

struct LogItem {
  static constexpr std::size_t kHead = 50;
  static constexpr std::size_t kTail = 15;

  std::uint64_t length = 0;  // of the whole item, as the item reader gives it
  bool logoff = false;       // holds "logged off at"
  bool download = false;     // holds "Downloaded file:"

  // The first 50 bytes (all of a shorter item) and the last 15.
  std::string_view head() const {
    return std::string_view(head_data(), length < kHead ? length : kHead);
  }
  std::string_view tail() const {
    const std::size_t n = length < kTail ? length : kTail;
    return std::string_view(borrowed_tail_ ? borrowed_tail_ : tail_bytes_.data() + kTail - n, n);
  }
  // The head's first byte; 64 bytes from it may be read.
  const char* head_data() const { return borrowed_head_ ? borrowed_head_ : head_bytes_.data(); }

  // Makes this the item `text`, markers as given, without copying it: the
  // item then lives in the caller's buffer and must not outlive it; 64 bytes
  // from the text's start must be readable.
  void borrow(std::string_view text, bool has_logoff, bool has_download);

 private:
  friend class LogItemSink;
  const char* borrowed_head_ = nullptr;
  const char* borrowed_tail_ = nullptr;
  std::array<char, 64> head_bytes_{};  // the head, padded for reading
  std::array<char, kTail> tail_bytes_{};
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
  bool leading_ = false;              // still skipping the leading bytes
  std::uint64_t pending_blanks_ = 0;  // blanks that end the item so far
};

// Reads the next item of the log into `item`, with the item reader's rules:
// the same as read_item with a LogItemSink, but an item that lies whole in
// the log's buffer and has none of the bytes that need the reader's special
// rules (a quote at its start, 0x00, an LF) is taken in one piece. Returns
// false when the data end before the item (or only blanks remain).
bool read_log_item(File& log, LogItem& item, LogItemSink& sink);

}  // namespace quillory
