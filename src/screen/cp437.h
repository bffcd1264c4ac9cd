// Code page 437 as a person sees it: each of the 256 bytes has one glyph,
// given here as its Unicode character in UTF-8. The control bytes 0x01 to
// 0x1F and 0x7F have glyphs of their own on the PC text screen (0x01 is a
// smiling face, 0x1B a left arrow, 0x7F a house), and these are what the
// status screen shows, so that no byte of a message ever acts on a terminal.
// 0x00 has no glyph: the PC screen shows it as a blank, and so do we.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// The Unicode character of a byte's glyph (U+0020 for 0x00), as UTF-8 (1 to
// 3 bytes); the view stays valid for the whole program.
std::string_view cp437_glyph(unsigned char byte);

enum class ControlBytes {
  // 0x00 to 0x1F and 0x7F become their screen glyphs (0x00 a blank).
  as_glyphs,
  // 0x00 to 0x1F and 0x7F are kept as the same single bytes, so that line
  // ends and escape sequences of a CP437 file still act after conversion.
  kept,
};

// A CP437 text as UTF-8: every byte replaced by its glyph, the control
// bytes as `controls` says.
std::string cp437_to_utf8(std::string_view bytes, ControlBytes controls = ControlBytes::as_glyphs);

// A text of valid UTF-8 as CP437, character by character: ASCII stays, a
// character that is one of the code page's 0x80 to 0xFF becomes that byte,
// and every other character becomes "?" (each one alone, so an "e" with a
// combining accent gives "e?"); `replaced` lists those characters, each
// once, in the order they first appear.
struct Cp437Conversion {
  std::string bytes;
  std::vector<char32_t> replaced;
};
// Nothing when `bytes` is not valid UTF-8 (an overlong form, a surrogate,
// a code point past U+10FFFF, a sequence cut short): it may well be CP437
// already, as an old editor wrote it.
std::optional<Cp437Conversion> utf8_to_cp437(std::string_view bytes);

// A board's or SysOp's name as the bulletins show it to callers. A line of
// valid UTF-8 is converted as utf8_to_cp437 says (one of ASCII alone stays
// as it is); any other line is read as the system reads such text
// (platform/code_page.h: on Windows the ANSI code page, as the paths of
// the same file are) and converted the same way, or, where the system has
// no such code page, kept byte for byte as the CP437 a DOS editor wrote.
Cp437Conversion name_to_cp437(std::string_view line);

// The UTF-8 of one code point (U+0000 to U+10FFFF, no surrogate).
std::string utf8_of(char32_t code_point);

}  // namespace quillory
