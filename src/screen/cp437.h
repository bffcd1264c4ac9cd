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

// A name typed in a UTF-8 editor as CP437: every character outside ASCII
// becomes the byte 0x80 to 0xFF whose glyph it is, ASCII bytes stay. Only
// when `bytes` is valid UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF), holds at least one character outside ASCII, and every
// such character is one of the code page's upper half; otherwise nothing,
// and the caller keeps the bytes as they are (they may well be CP437
// already, as an old editor wrote them).
std::optional<std::string> utf8_to_cp437(std::string_view bytes);

}  // namespace quillory
