// Test support: one character of UTF-8 read back, to hold the screen's
// glyphs (screen/cp437.h) and what a terminal shows against each other.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillory::testing {

// The code point of `bytes` when they are exactly one character of UTF-8
// in one to three bytes (the glyphs of code page 437 take no more);
// nothing otherwise.
inline std::optional<char32_t> utf8_code_point(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                                                     : 0;
  if (length == 0 || bytes.size() != length) return std::nullopt;
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  return c;
}

}  // namespace quillory::testing
