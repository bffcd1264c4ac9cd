#include "scan/log_item.h"

#include <algorithm>
#include <cstring>

namespace quillory {
namespace {

constexpr std::size_t kLongestMarker = std::max(kLogoffMarker.size(), kDownloadMarker.size());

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

void LogItemSink::append(std::string_view bytes) {
  LogItem& item = item_;
  if (item.length < LogItem::kHead) {
    const std::size_t room = LogItem::kHead - static_cast<std::size_t>(item.length);
    std::memcpy(item.head_bytes.data() + item.length, bytes.data(), std::min(room, bytes.size()));
  }
  if (!item.logoff || !item.download) {
    // A marker may begin in what came before and end in these bytes: look at
    // the junction, then at the bytes themselves.
    char junction[2 * kLongestMarker];
    const std::string_view before = item.tail();
    const std::size_t from_before = std::min(before.size(), kLongestMarker - 1);
    const std::size_t from_now = std::min(bytes.size(), kLongestMarker - 1);
    std::memcpy(junction, before.data() + before.size() - from_before, from_before);
    std::memcpy(junction + from_before, bytes.data(), from_now);
    const std::string_view around(junction, from_before + from_now);
    item.logoff = item.logoff || around.find(kLogoffMarker) != std::string_view::npos ||
                  bytes.find(kLogoffMarker) != std::string_view::npos;
    item.download = item.download || around.find(kDownloadMarker) != std::string_view::npos ||
                    bytes.find(kDownloadMarker) != std::string_view::npos;
  }
  // The tail keeps the last 15 bytes, right-aligned.
  auto& tail = item.tail_bytes;
  if (bytes.size() >= LogItem::kTail) {
    std::memcpy(tail.data(), bytes.data() + bytes.size() - LogItem::kTail, LogItem::kTail);
  } else {
    std::memmove(tail.data(), tail.data() + bytes.size(), LogItem::kTail - bytes.size());
    std::memcpy(tail.data() + LogItem::kTail - bytes.size(), bytes.data(), bytes.size());
  }
  item.length += bytes.size();
}

}  // namespace quillory
