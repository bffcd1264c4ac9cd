#include "screen/cp437.h"

#include <array>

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

}  // namespace

char32_t cp437_code_point(unsigned char byte) { return kCodePoints[byte]; }

std::string_view cp437_glyph(unsigned char byte) {
  return {kUtf8.bytes.data() + 4 * std::size_t{byte}, kUtf8.lengths[byte]};
}

std::string cp437_to_utf8(std::string_view bytes, ControlBytes controls) {
  std::string out;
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

}  // namespace quillory
