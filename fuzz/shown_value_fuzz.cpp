// How a message shows a value (escaped_path, escaped_line), on any bytes.
//
// For every value:
// - the whole escaped form (escaped_line) holds no byte 0x00 to 0x1F, no
//   0x7F, no 0x80 to 0x9F outside a valid UTF-8 character, and no C1
//   control (U+0080 to U+009F) as a UTF-8 character; escaping it again
//   changes nothing;
// - it is what the rules give, piece by piece, read byte by byte (the plain
//   form here); the escape of a prefix of the value is a prefix of it;
// - escaped_path gives the whole form when it is 512 bytes or shorter;
//   otherwise a head of at most 240 bytes and a tail of at most 240 bytes
//   of the whole form, each cut where a piece starts (between characters
//   and escapes, never inside one), around
//   "...[N bytes]...", N the bytes of the whole form left out, with head
//   and tail each within one piece (6 bytes) of 240.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "records/failure.h"

namespace quillory::fuzz {
namespace {

// The longest piece a byte or character is written as (\u00HH).
constexpr std::size_t kLongestPiece = 6;

// The length of the valid UTF-8 character at `at`, or 0: the plain reading
// of the encoding, byte by byte.
std::size_t utf8_at(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(at + i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Whether `shown` holds no control of any kind, raw or in UTF-8.
bool is_clean(std::string_view shown) {
  for (std::size_t i = 0; i < shown.size();) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7F) return false;
    const std::size_t length = c >= 0x80 ? utf8_at(shown, i) : 0;
    if (length == 0) {
      if (c >= 0x80 && c <= 0x9F) return false;
      ++i;
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(shown[i + 1]) <= 0x9F) return false;
    i += length;
  }
  return true;
}

// The escape of `value` by the rules, byte by byte, and the offsets in it
// where each piece (a byte or character as written) starts.
struct PlainEscape {
  std::string text;
  std::vector<std::size_t> starts;
};
PlainEscape plain_escape(std::string_view value) {
  PlainEscape plain;
  for (std::size_t i = 0; i < value.size();) {
    plain.starts.push_back(plain.text.size());
    const auto c = static_cast<unsigned char>(value[i]);
    const std::size_t length = utf8_at(value, i);
    char piece[8];
    if (c < 0x20 || c == 0x7F || (length == 0 && c >= 0x80 && c <= 0x9F)) {
      std::snprintf(piece, sizeof piece, "\\x%02X", c);
      plain.text += piece;
      ++i;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
      std::snprintf(piece, sizeof piece, "\\u00%02X", static_cast<unsigned char>(value[i + 1]));
      plain.text += piece;
      i += 2;
    } else {
      const std::size_t taken = length == 0 ? 1 : length;
      plain.text.append(value.substr(i, taken));
      i += taken;
    }
  }
  plain.starts.push_back(plain.text.size());
  return plain;
}

bool starts_a_piece(const PlainEscape& plain, std::size_t offset) {
  return std::binary_search(plain.starts.begin(), plain.starts.end(), offset);
}

void run(const std::uint8_t* data, std::size_t size) {
  // Long values are built by repeating the input, so that the cut is met
  // with every kind of piece at either end.
  std::string value(reinterpret_cast<const char*>(data), size);
  if (!value.empty() && value[0] == '\x01') {
    std::string repeated;
    while (repeated.size() < 700) repeated += value;
    value = repeated;
  }
  // Reports are built only for a check that fails: this runs for every input.
  const auto expect = [&](bool ok, const char* what) {
    if (!ok) fail(what, shown(value));
  };
  const std::string whole = escaped_line(value);
  const PlainEscape plain = plain_escape(value);
  if (whole != plain.text) {
    fail("the escape differs from the rules' byte by byte one",
         shown(value) + " gave " + shown(whole) + ", not " + shown(plain.text));
  }
  if (!is_clean(whole)) fail("a control is shown raw", shown(value));
  expect(escaped_line(whole) == whole, "escaping twice changes the line");
  const std::string cut = escaped_path(value);
  expect(escaped_line(cut) == cut, "escaping the shown value again changes it");
  if (whole.size() <= kLongestShownValue) {
    expect(cut == whole, "a short value is not shown whole");
    return;
  }
  // The head ends where a piece starts, at most 240 bytes in and fewer than
  // one piece short of it (the value's own bytes may hold "...[" too).
  for (std::size_t open = kShownValueEnd; open + kLongestPiece > kShownValueEnd; --open) {
    if (cut.compare(open, 4, "...[") != 0) continue;
    const std::size_t close = cut.find(" bytes]...", open);
    if (close == std::string::npos) continue;
    const std::string head = cut.substr(0, open);
    const std::string count = cut.substr(open + 4, close - open - 4);
    const std::string tail = cut.substr(close + 10);
    if (tail.size() <= kShownValueEnd && tail.size() + kLongestPiece > kShownValueEnd &&
        whole.starts_with(head) && whole.ends_with(tail) &&
        count == std::to_string(whole.size() - head.size() - tail.size()) &&
        starts_a_piece(plain, head.size()) && starts_a_piece(plain, whole.size() - tail.size())) {
      return;
    }
  }
  fail("a long value is not shown as its two ends, cut where pieces start, around the count",
       shown(value) + " shown as " + shown(cut));
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
