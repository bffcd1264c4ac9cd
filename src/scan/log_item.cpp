#include "scan/log_item.h"

#include <algorithm>
#include <cstring>

#include "records/item_reader.h"
#include "records/text.h"
#include "simd/byte_vectors.h"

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
    at = static_cast<const char*>(
        std::memchr(at, marker[anchor], static_cast<std::size_t>(end - at)));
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

// Whether a marker whose byte at `anchor` lies at `at` starts within
// [begin, end) and is whole there.
// (A template, so that the compare has a constant size and is inlined.)
template <const std::string_view& marker, std::size_t anchor>
bool marker_at(const char* at, const char* begin, const char* end) {
  return at - begin >= static_cast<std::ptrdiff_t>(anchor) &&
         end - at >= static_cast<std::ptrdiff_t>(marker.size() - anchor) &&
         std::memcmp(at - anchor, marker.data(), marker.size()) == 0;
}

// Scans [begin, end) for the first byte that ends or interrupts an unquoted
// text item (a comma, CR, LF or 0x00) and returns it (or `end`); on the way
// it notes whether the bytes before it hold either marker, trying each
// marker only where its anchor byte stands.
const char* scan_item(const char* begin, const char* end, bool& logoff, bool& download) {
  const char* at = begin;
  auto check = [&](const char* p, const char* stop) {
    if (*p == kDownloadMarker[kDownloadAnchor]) {
      download = download || marker_at<kDownloadMarker, kDownloadAnchor>(p, begin, stop);
    } else {
      logoff = logoff || marker_at<kLogoffMarker, kLogoffAnchor>(p, begin, stop);
    }
  };
#if defined(QUILLORY_VECTORS)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i colon = _mm_set1_epi8(kDownloadMarker[kDownloadAnchor]);
  const __m128i eff = _mm_set1_epi8(kLogoffMarker[kLogoffAnchor]);
  for (; end - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul)));
    const unsigned stop_mask = vectors::bits_of(stops);
    unsigned anchors =
        vectors::bits_of(_mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, eff)));
    if (stop_mask != 0) {
      const unsigned first = static_cast<unsigned>(__builtin_ctz(stop_mask));
      anchors &= (1u << first) - 1;
      const char* const stop = at + first;
      for (; anchors != 0; anchors &= anchors - 1) check(at + __builtin_ctz(anchors), stop);
      return stop;
    }
    for (; anchors != 0; anchors &= anchors - 1) check(at + __builtin_ctz(anchors), end);
  }
#endif
  const char* stop = at;
  while (stop < end && *stop != ',' && *stop != '\r' && *stop != '\n' && *stop != '\0') ++stop;
  for (; at < stop; ++at) {
    if (*at == kDownloadMarker[kDownloadAnchor] || *at == kLogoffMarker[kLogoffAnchor])
      check(at, stop);
  }
  return stop;
}

}  // namespace

void LogItem::borrow(std::string_view text, bool has_logoff, bool has_download) {
  length = text.size();
  borrowed_head_ = text.data();
  borrowed_tail_ = text.data() + text.size() - std::min(text.size(), kTail);
  logoff = has_logoff;
  download = has_download;
}

bool read_log_item(File& log, LogItem& item, LogItemSink& sink) {
  const std::string_view bytes = log.span();
  const char* const end = bytes.data() + bytes.size();
  const char* start = bytes.data();
  while (start < end && *start == ' ') ++start;
  if (start < end && *start != '"') {
    bool logoff = false, download = false;
    const char* const stop = scan_item(start, end, logoff, download);
    // A comma ends the item; so does a CR, whose LF (if any) must be in the
    // buffer to be consumed here.
    if (stop < end && (*stop == ',' || (*stop == '\r' && stop + 1 < end))) {
      const char* first = start;
      while (first < stop && (*first == ' ' || *first == '\t')) ++first;
      const char* last = stop;
      while (last > first && last[-1] == ' ') --last;
      item.borrow(std::string_view(first, static_cast<std::size_t>(last - first)), logoff,
                  download);
      std::size_t used = static_cast<std::size_t>(stop - bytes.data()) + 1;
      if (*stop == '\r' && stop[1] == '\n') ++used;
      log.consume(used);
      return true;
    }
  }
  if (!read_item(log, ItemKind::text, sink)) return false;
  sink.finish();
  return true;
}

void LogItemSink::begin(bool quoted) {
  item_.borrowed_head_ = item_.borrowed_tail_ = nullptr;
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
    bytes.remove_prefix(leading_blanks(bytes));
    if (bytes.empty()) return;
    leading_ = false;
  }
  // Blanks at the end of what has been taken so far belong to the item only
  // if something else follows them.
  const std::size_t end = trim_right(bytes).size();
  if (end == 0) {
    pending_blanks_ += bytes.size();
    return;
  }
  if (pending_blanks_ > 0) append_blanks(pending_blanks_);
  append(bytes.substr(0, end));
  pending_blanks_ = bytes.size() - end;
}

void LogItemSink::append_blanks(std::uint64_t count) {
  static constexpr char kBlanks[LogItem::kHead] = {
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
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
    std::memcpy(item.head_bytes_.data() + item.length, bytes.data(), std::min(room, bytes.size()));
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
  auto& tail = item.tail_bytes_;
  if (bytes.size() >= LogItem::kTail) {
    std::memcpy(tail.data(), bytes.data() + bytes.size() - LogItem::kTail, LogItem::kTail);
  } else {
    std::memmove(tail.data(), tail.data() + bytes.size(), LogItem::kTail - bytes.size());
    std::memcpy(tail.data() + LogItem::kTail - bytes.size(), bytes.data(), bytes.size());
  }
  item.length = grown;
}

}  // namespace quillory
