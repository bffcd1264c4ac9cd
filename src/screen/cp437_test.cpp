/*
 * Checks the code page conversions against written-out examples, against rules that hold for the
 * whole table, and against the system's own converter. The glyph table is tested first, because
 * the later round trip from byte to UTF-8 and back would not notice a wrong but unique glyph.
 * After it come the conversions of whole texts, valid and invalid, and then names, whose result
 * for a line that is not UTF-8 depends on the platform.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/utf8.h"

namespace quillory {
namespace {

// The cases sit on the edges of the ranges: 0x00, 0x1F beside the blank, "~" beside 0x7F, 0x80 and
// 0xFF.
TEST(Cp437Test, BytesShowAsTheirScreenGlyphs) {
  struct Case {
    unsigned char byte;
    std::string glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1A, "→"},
      {0x1B, "←"}, {0x1F, "▼"}, {' ', " "},  {'A', "A"},  {'~', "~"},  {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"}, {0xC5, "┼"},
      {0xDA, "┌"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    // The cast to int makes a failure print the byte as a hexadecimal number instead of a
    // character.
    EXPECT_EQ(cp437_glyph(c.byte), c.glyph) << std::hex << int{c.byte};
  }
}

// A slip in a hand-written table shows as a code point given twice, as a
// glyph that is not one character of UTF-8, or as a byte that would act on
// a terminal.
TEST(Cp437Test, EveryByteHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  // 0x00 is left out because it shares U+0020 with the blank at 0x20 and would count as given
  // twice; it is checked after the loop.
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::optional<char32_t> code_point = testing::utf8_code_point(cp437_glyph(byte));
    // A fatal check, since the next line reads the value.
    ASSERT_TRUE(code_point) << "not one character of UTF-8, at byte " << b;
    const char32_t c = *code_point;
    EXPECT_TRUE(seen.insert(c).second) << "code point given twice, at byte " << b;
    EXPECT_GE(c, U' ') << b;
    EXPECT_NE(c, U'\x7f') << b;
    // 0x7F is outside this range: its glyph is the house, not its own code point.
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, static_cast<char32_t>(b));
    }
  }
  EXPECT_EQ(cp437_glyph(0x00), " ");
}

// The system's own converter, where it has the code page, is an independent
// reference for the bytes 0x80 to 0xFF (it keeps the control bytes as
// controls, so they are checked above).
TEST(Cp437Test, UpperHalfAgreesWithTheSystemConverter) {
#ifdef _WIN32
  if (!::IsValidCodePage(437)) GTEST_SKIP() << "no CP437 converter here";
  for (int b = 0x80; b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    wchar_t wide[4];
    // Windows converts by way of UTF-16, so each byte takes two calls: code page 437 to wide
    // characters, then those to UTF-8.
    const int units = ::MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, &in, 1, wide, 4);
    ASSERT_GT(units, 0) << std::hex << b;
    char out[8];
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide, units, out, sizeof out, nullptr, nullptr);
    ASSERT_GT(length, 0) << std::hex << b;
    EXPECT_EQ(cp437_glyph(static_cast<unsigned char>(b)),
              std::string_view(out, static_cast<std::size_t>(length)))
        << std::hex << b;
  }
#else
  // iconv_open takes the target encoding first and the source second.
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter here";
  for (int b = 0x80; b < 0x100; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    // iconv moves both pointers as it works, so they are set anew for each byte, and out_at - out
    // is the number of bytes written.
    ASSERT_NE(::iconv(converter, &in_at, &in_left, &out_at, &out_left),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(cp437_glyph(static_cast<unsigned char>(b)),
              std::string_view(out, static_cast<std::size_t>(out_at - out)))
        << std::hex << b;
  }
  ::iconv_close(converter);
#endif
}

TEST(Cp437Test, TextConvertsWithControlBytesAsGlyphsOrKept) {
  // The length is given because the text holds a 0x00, at which a plain literal would end. The
  // kept form has 13 bytes, not 11, as 0xC4 grows to three.
  const std::string bytes{"\x1b[31mA\x00\r\n\xc4\x7f", 11};
  EXPECT_EQ(cp437_to_utf8(bytes), "←[31mA ♪◙─⌂");
  EXPECT_EQ(cp437_to_utf8(bytes, ControlBytes::kept), std::string("\x1b[31mA\x00\r\n─\x7f", 13));
  EXPECT_EQ(cp437_to_utf8(""), "");
}

// Only the upper half makes this round trip: the glyph of 0x01 would come back as "?", not as
// 0x01.
TEST(Cp437Test, UpperHalfReadsBackFromUtf8) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const auto converted = utf8_to_cp437(cp437_glyph(byte));
    ASSERT_TRUE(converted) << std::hex << b;
    EXPECT_EQ(converted->bytes, std::string(1, static_cast<char>(byte))) << std::hex << b;
    EXPECT_TRUE(converted->replaced.empty()) << std::hex << b;
  }
}

// Each character on its own: one the code page lacks costs only itself,
// never the rest of the name, and nothing is composed or decomposed.
TEST(Cp437Test, Utf8ConvertsCharacterByCharacter) {
  // Some literals are split because a hexadecimal escape takes every hex digit that follows:
  // "\xB3" joined to "d" would be read as one escape. In that case C5 81 is U+0141 and gives "?",
  // C3 B3 is U+00F3 and gives 0xA2, "d" stays, and C5 BA is U+017A and gives "?".
  const struct {
    const char* what;
    std::string utf8;
    std::string cp437;
    std::vector<char32_t> replaced;
  } cases[] = {
      {"accented name", "Caf\xC3\xA9", "Caf\x82", {}},
      {"box and Greek", "\xE2\x95\x94\xCE\xA3 BBS", "\xC9\xE4 BBS", {}},
      {"ASCII alone", "Plain BBS", "Plain BBS", {}},
      {"empty", "", "", {}},
      {"letters the code page lacks beside one it has",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA BBS \xE2\x82\xAC",
       "?\xA2"
       "d? BBS ?",
       {0x141, 0x17A, 0x20AC}},
      {"a combining accent is a character of its own", "e\xCC\x81t\xC3\xA9", "e?t\x82", {0x301}},
      {"a glyph of the lower half is no upper-half byte",
       "\xE2\x98\xBA\xE2\x8C\x82",
       "??",
       {0x263A, 0x2302}},
      {"four bytes, one character", "\xF0\x9F\x98\x80!", "?!", {0x1F600}},
      {"each replaced character named once",
       "\xE2\x82\xAC\xE2\x82\xAC \xC5\x81\xE2\x82\xAC",
       "?? ??",
       {0x20AC, 0x141}},
      {"a C1 control",
       "A\xC2\x85"
       "B",
       "A?B",
       {0x85}},
      {"no-break space",
       "A\xC2\xA0"
       "B",
       "A\xFF"
       "B",
       {}},
      {"DOS box bytes that happen to be UTF-8", "\xC3\xA9", "\x82", {}},
      {"control bytes kept",
       std::string("\x00\x1B\xC3\xA9", 4),
       std::string("\x00\x1B\x82", 3),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto converted = utf8_to_cp437(c.utf8);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->bytes, c.cp437);
    // The comparison covers order as well: U+20AC comes before U+0141 because it appears first,
    // and its later repeats add nothing.
    EXPECT_EQ(converted->replaced, c.replaced);
  }
}

TEST(Cp437Test, TextThatIsNotUtf8IsNotConverted) {
  // The cases reach the different refusals of the decoder: a byte that cannot lead, a sequence
  // longer than the text, a value too small for its length, a surrogate and a value too large. The
  // last one fails only after a valid character has been converted.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"already CP437", "Caf\x82"},
      {"cut short", "Caf\xC3"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong e acute", "\xE0\x83\xA9"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"continuation byte alone", "\xA9"},
      {"valid UTF-8, then a byte that is not", "\xE2\x82\xAC \xFF"},
  };
  for (const auto& c : cases) EXPECT_FALSE(utf8_to_cp437(c.bytes)) << c.what;
}

// A name line that is not UTF-8: a DOS editor's CP437 on POSIX, kept byte
// for byte; on Windows the ANSI code page's text (1252 under Wine and on
// western systems), converted as UTF-8 is.
TEST(Cp437Test, NameThatIsNotUtf8IsTheSystemsCodePage) {
  // The same on every platform, since a line of valid UTF-8 never reaches the system's code page.
  EXPECT_EQ(name_to_cp437("Caf\xC3\xA9 \xE2\x82\xAC").bytes, "Caf\x82 ?");
  // 0xE9 announces three bytes but a blank follows, so the line as a whole is not UTF-8.
  const Cp437Conversion name = name_to_cp437("Jos\xE9 \x80 \xC9");
#ifdef _WIN32
  if (::GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << ::GetACP() << ", not 1252";
  // In 1252 the three bytes are U+00E9, U+20AC and U+00C9; the code page has the first and last,
  // as 0x82 and 0x90.
  EXPECT_EQ(name.bytes, "Jos\x82 ? \x90");
  EXPECT_EQ(name.replaced, std::vector<char32_t>{0x20AC});
#else
  EXPECT_EQ(name.bytes, "Jos\xE9 \x80 \xC9");
  EXPECT_TRUE(name.replaced.empty());
#endif
}

// One code point for each length from one to four bytes, then the highest there is.
TEST(Cp437Test, CodePointsAsUtf8) {
  EXPECT_EQ(utf8_of(U'A'), "A");
  EXPECT_EQ(utf8_of(0xE9), "\xC3\xA9");
  EXPECT_EQ(utf8_of(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_of(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_of(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

}  // namespace
}  // namespace quillory
