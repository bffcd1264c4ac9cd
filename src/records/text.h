// Text operations on byte strings. A text is any sequence of bytes 0x00 to
// 0xFF; equality is by length and bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillory {

using Text = std::string;

// The blanks an unquoted item loses at its start: blank, TAB and LF (at its
// end it loses blanks alone, as trim_right does).
inline bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline std::size_t leading_blanks(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_leading_blank(s[n])) ++n;
  return n;
}
// Remove blanks (0x20 only) at the start or the end; TABs and 0x00 stay.
// (Inline: the scan trims every name.)
inline std::string_view trim_left(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return std::string_view(s.data() + first, s.size() - first);
}
inline std::string_view trim_right(std::string_view s) {
  std::size_t size = s.size();
  while (size > 0 && s[size - 1] == ' ') --size;
  return std::string_view(s.data(), size);
}

// Hashing for unordered containers of texts that are looked up by view,
// without making a Text of the view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace quillory
