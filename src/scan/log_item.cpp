#include "scan/log_item.h"

#include <algorithm>
#include <cstring>

namespace quillory {
namespace {

constexpr std::size_t kLongestMarker = std::max(kLogoffMarker.size(), kDownloadMarker.size());

// Whether `text` holds `marker`, looking first for the marker's byte at
// `anchor`, a byte that is rare in a log line (the ":" of the download
// marker, the "f" of "off"), so that most lines cost one memchr.
bool holds(std::string_view text, std::string_view marker, std::size_t anchor) {
  if (text.size() < marker.size()) return false;
  const char* const first = text.data() + anchor;
  const char* const end = text.data() + text.size() - (marker.size() - anchor - 1);
  for (const char* at = first; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, marker[anchor], static_cast<std::size_t>(end - at)));
    if (!at) return false;
    if (std::memcmp(at - anchor, marker.data(), marker.size()) == 0) return true;
  }
  return false;
}

constexpr std::size_t kDownloadAnchor = kDownloadMarker.find(':');
constexpr std::size_t kLogoffAnchor = kLogoffMarker.find('f');

void search_markers(LogItem& item, std::string_view text) {
  item.logoff = item.logoff || holds(text, kLogoffMarker, kLogoffAnchor);
  item.download = item.download || holds(text, kDownloadMarker, kDownloadAnchor);
}

}  // namespace

void LogItemSink::begin(bool quoted) {
  item_.length = 0;
  item_.logoff = false;
  item_.download = false;
  quoted_ = quoted;
  leading_ = !quoted;
  pending_blanks_ = 0;
}

void LogItemSink::take(std::string_view bytes) {
  if (quoted_) {
    append(bytes);
    return;
  }
  if (leading_) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n')) ++i;
    bytes.remove_prefix(i);
    if (bytes.empty()) return;
    leading_ = false;
  }
  // Blanks at the end of what has been taken so far belong to the item only
  // if something else follows them.
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == ' ') --end;
  if (end == 0) {
    pending_blanks_ += bytes.size();
    return;
  }
  if (pending_blanks_ > 0) append_blanks(pending_blanks_);
  append(bytes.substr(0, end));
  pending_blanks_ = bytes.size() - end;
}

void LogItemSink::append_blanks(std::uint64_t count) {
  static constexpr char kBlanks[LogItem::kHead] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // Fifty blanks fill the head and the tail; beyond them a run of blanks
  // only adds to the length, since no marker holds two blanks in a row.
  const std::uint64_t shown = std::min<std::uint64_t>(count, LogItem::kHead);
  append(std::string_view(kBlanks, static_cast<std::size_t>(shown)));
  item_.length += count - shown;
}

void LogItemSink::finish() {
  // An item that never grew past its head is searched once, whole.
  if (item_.length <= LogItem::kHead) search_markers(item_, item_.head());
}

void LogItemSink::append(std::string_view bytes) {
  LogItem& item = item_;
  const std::uint64_t grown = item.length + bytes.size();
  if (item.length < LogItem::kHead) {
    const std::size_t room = LogItem::kHead - static_cast<std::size_t>(item.length);
    std::memcpy(item.head_bytes.data() + item.length, bytes.data(), std::min(room, bytes.size()));
  }
  if (grown > LogItem::kHead && (!item.logoff || !item.download)) {
    // Past the head the markers are searched as the bytes come: what came
    // before once (it is all in the head), then the junction, where a
    // marker may begin in the earlier bytes and end in these, then these.
    if (item.length <= LogItem::kHead) search_markers(item, item.head());
    char junction[2 * kLongestMarker];
    const std::string_view before = item.tail();
    const std::size_t from_before = std::min(before.size(), kLongestMarker - 1);
    const std::size_t from_now = std::min(bytes.size(), kLongestMarker - 1);
    std::memcpy(junction, before.data() + before.size() - from_before, from_before);
    std::memcpy(junction + from_before, bytes.data(), from_now);
    search_markers(item, std::string_view(junction, from_before + from_now));
    search_markers(item, bytes);
  }
  // The tail keeps the last 15 bytes, right-aligned.
  auto& tail = item.tail_bytes;
  if (bytes.size() >= LogItem::kTail) {
    std::memcpy(tail.data(), bytes.data() + bytes.size() - LogItem::kTail, LogItem::kTail);
  } else {
    std::memmove(tail.data(), tail.data() + bytes.size(), LogItem::kTail - bytes.size());
    std::memcpy(tail.data() + LogItem::kTail - bytes.size(), bytes.data(), bytes.size());
  }
  item.length = grown;
}

}  // namespace quillory
