/*
 * Converts between code page 437 bytes and UTF-8, both ways from one table of 256 code points.
 * Bytes become text by indexing a UTF-8 form of that table built at compile time; text becomes
 * bytes by checking and decoding one character at a time and searching the table's upper half. A
 * name line may take the second way twice, first as it stands and then as the system reads it,
 * before its bytes are kept unchanged. The tables are constant, so no call affects a later one.
 */
#include "screen/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/code_page.h"

namespace quillory {
namespace {

// clang-format off
constexpr std::array<char32_t, 256> kCodePoints = {
    // 0x00: no glyph of its own, shown as a blank.
    U' ',  U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// Every glyph in UTF-8, 4 bytes reserved per byte value; built at compile
// time so that a lookup is one index.
struct Utf8Table {
  // Byte b owns the four places from 4 * b, and its length says how many of them count: 0xC4 has
  // its glyph at 784 to 786, and 787 stays 0.
  std::array<char, 256 * 4> bytes{};
  std::array<unsigned char, 256> lengths{};
};

constexpr Utf8Table make_utf8_table() {
  Utf8Table table;
  for (std::size_t i = 0; i < 256; ++i) {
    const char32_t c = kCodePoints[i];
    char* out = table.bytes.data() + 4 * i;
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      table.lengths[i] = 1;
    } else if (c < 0x800) {
      // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      table.lengths[i] = 2;
    } else {
      // Every glyph of the code page lies in the Basic Multilingual Plane.
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      table.lengths[i] = 3;
    }
  }
  return table;
}

constexpr Utf8Table kUtf8 = make_utf8_table();

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The byte of an upper-half glyph, or 0 when the code page has none for `c`.
unsigned char upper_half_byte(char32_t c) {
  // The search starts at 0x80, so a lower-half glyph such as U+263A gives 0. A hit is at least
  // 0x80 and cannot be mistaken for that 0.
  for (std::size_t i = 0x80; i < 256; ++i) {
    if (kCodePoints[i] == c) return static_cast<unsigned char>(i);
  }
  return 0;
}

// Decodes the character at the start of `bytes` (which does not begin with
// an ASCII byte) into `c`; its length, or 0 when it is no valid UTF-8.
std::size_t decode_utf8(std::string_view bytes, char32_t& c) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t least;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. They end in
  // the last branch, as do continuation bytes (0x80 to 0xBF) and leads from 0xF5 up.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
    c = lead & 0x07;
  } else {
    return 0;
  }
  // This must come before the loop, which reads bytes[1] to bytes[length - 1] without a check of
  // its own.
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 83 A9 decodes to 0xE9, below the least 0x800
  // of three bytes, F4 90 80 80 to 0x110000, and ED A0 80 to the surrogate 0xD800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string_view cp437_glyph(unsigned char byte) {
  return {kUtf8.bytes.data() + 4 * std::size_t{byte}, kUtf8.lengths[byte]};
}

std::string cp437_to_utf8(std::string_view bytes, ControlBytes controls) {
  std::string out;
  // Only a lower bound: a glyph takes up to three bytes, so the string may still grow.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (controls == ControlBytes::kept && is_control(byte)) {
      out += c;
    } else {
      out += cp437_glyph(byte);
    }
  }
  return out;
}

std::optional<Cp437Conversion> utf8_to_cp437(std::string_view bytes) {
  Cp437Conversion out;
  // Enough for the whole result, since each character takes at least one byte of input and gives
  // exactly one.
  out.bytes.reserve(bytes.size());
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      out.bytes += bytes[0];
      bytes.remove_prefix(1);
      continue;
    }
    char32_t c;
    const std::size_t length = decode_utf8(bytes, c);
    // One bad sequence anywhere drops what was converted so far, so a caller never gets half a
    // text.
    if (length == 0) return std::nullopt;
    bytes.remove_prefix(length);
    if (const unsigned char byte = upper_half_byte(c)) {
      out.bytes += static_cast<char>(byte);
      continue;
    }
    out.bytes += '?';
    // A linear search keeps the list in order of first appearance, which a sorted set would lose.
    if (std::find(out.replaced.begin(), out.replaced.end(), c) == out.replaced.end()) {
      out.replaced.push_back(c);
    }
  }
  return out;
}

Cp437Conversion name_to_cp437(std::string_view line) {
  // UTF-8 is tried first, so C3 A9 becomes the single byte 0x82 even though both bytes are glyphs
  // of the code page too.
  if (auto converted = utf8_to_cp437(line)) return std::move(*converted);
  if (const auto text = platform::code_page_text_as_utf8(line)) {
    if (auto converted = utf8_to_cp437(*text)) return std::move(*converted);
  }
  // The list of replaced characters is empty here, as no byte was changed.
  return {std::string(line), {}};
}

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    // U+1F600 gives F0, then 0x1F, 0x18 and 0 under 0x80: 9F 98 80.
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace quillory
