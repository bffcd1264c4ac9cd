#include "scan/recorded_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quillory {
namespace {

using namespace std::string_literals;

// What each byte is recorded as.
char expected_byte(unsigned char b) {
  if (b == '"') return '\'';
  if ((b >= 0x01 && b <= 0x1F) || b == 0x7F) return '?';
  return static_cast<char>(b);
}

TEST(RecordedName, EveryByteIsRecordedAsItselfOrItsStandInWhereverItStands) {
  // The check looks at up to sixteen bytes at a time: every byte value at
  // every position of names of every length up to 40, among bytes that
  // need no change (and 0x00, which stays).
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string name(length, at % 2 ? 'N' : '\0');
        name[at] = static_cast<char>(b);
        std::string expected = name;
        expected[at] = expected_byte(static_cast<unsigned char>(b));
        Text changed;
        const std::string_view got = recorded_name(name, changed);
        ASSERT_EQ(got, expected) << "length " << length << ", byte " << at << " = " << b;
        // A name that needs no change is given back as it is, not copied.
        if (expected == name) {
          ASSERT_EQ(got.data(), name.data());
        }
      }
    }
  }
}

TEST(RecordedName, ShortNameIsKeyedByItsBytesUnlessItMayNeedAChange) {
  // Every byte value at every position of names of 1 to 16 bytes, the bytes
  // after the name not its own: a name is taken as it is, by its key, when
  // no byte of it needs a change, is 0x00 or is an "@" (one alone stays,
  // but that is left to the slow path).
  for (std::size_t length = 1; length <= 16; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string padded(32, '"');
        for (std::size_t i = 0; i < length; ++i) padded[i] = static_cast<char>('A' + i);
        padded[at] = static_cast<char>(b);
        const bool plain =
            b != 0 && b != '@' &&
            static_cast<unsigned char>(expected_byte(static_cast<unsigned char>(b))) == b;
        std::uint64_t front = 0, back = 0;
        ASSERT_EQ(plain_short_name(padded.data(), length, front, back), plain)
            << "length " << length << ", byte " << at << " = " << b;
        if (!plain) continue;
        std::string key(16, '\0');
        for (std::size_t i = 0; i < 16; ++i)
          key[i] = static_cast<char>((i < 8 ? front >> (8 * i) : back >> (8 * (i - 8))) & 0xFF);
        ASSERT_EQ(key, padded.substr(0, length) + std::string(16 - length, '\0'))
            << "length " << length << ", byte " << at << " = " << b;
      }
    }
  }
}

// Two "@" anywhere in a name, or more, make each "@" a question mark; one
// alone stays, and the name is given back as it is. The fast check looks
// at up to sixteen bytes at a time, its looks overlapping: every pair of
// places in names of every length up to 40.
TEST(RecordedName, TwoAtSignsAnywhereAreChangedAndOneAloneStays) {
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t first = 0; first < length; ++first) {
      const std::string plain(length, 'N');
      std::string one = plain;
      one[first] = '@';
      Text changed;
      const std::string_view kept = recorded_name(one, changed);
      ASSERT_EQ(kept, one) << "length " << length << ", @ at " << first;
      ASSERT_EQ(kept.data(), one.data());
      for (std::size_t second = first + 1; second < length; ++second) {
        std::string two = one;
        two[second] = '@';
        std::string expected = plain;
        expected[first] = '?';
        expected[second] = '?';
        ASSERT_EQ(recorded_name(two, changed), expected)
            << "length " << length << ", @ at " << first << " and " << second;
      }
    }
  }
}

TEST(RecordedName, NamesOfQuotesAndControlBytes) {
  struct Case {
    std::string name;
    std::string recorded;
  };
  const Case cases[] = {
      {"A\"B.ZIP", "A'B.ZIP"},
      {"\"AB.ZIP", "'AB.ZIP"},
      {"AB.ZIP\"", "AB.ZIP'"},
      {"A\"\"B", "A''B"},
      {"EV\x1b[2JL.ZIP", "EV?[2JL.ZIP"},
      {"\x01\x1a\x1f\x7f\x1b", "?????"},
      {"A\0B"s, "A\0B"s},
      {"\x80\x9b\xff", "\x80\x9b\xff"},
      {"", ""},
      // The board's display codes, with the other changes and 0x00 bytes
      // (which the item reader drops, so "@" counts with or without them).
      {"@CLS@.ZIP", "?CLS?.ZIP"},
      {"@PAUSE@.ZIP", "?PAUSE?.ZIP"},
      {"ME@HOME.ZIP", "ME@HOME.ZIP"},
      {"@@@", "???"},
      {"A@\"@", "A?'?"},
      {"A@\x1b", "A@?"},
      {"@\0@"s, "?\0?"s},
      {"@\0"s, "@\0"s},
  };
  for (const Case& c : cases) {
    Text changed;
    EXPECT_EQ(recorded_name(c.name, changed), c.recorded);
  }
}

TEST(RecordedName, SinceDateAsTheBulletinsPrintIt) {
  struct Case {
    std::string date;
    std::string printed;
  };
  const Case cases[] = {
      {"12-01-94", "12-01-94"},
      {"\x1b[8m\x1b[6n", "?[8m?[6n"},
      {"\x01\x09\x0a\x1a\x1f\x7f\x80\xff", "??????\x80\xff"},
      // Unlike a name's, a quote stays (no record holds the date), and so
      // does 0x00.
      {"\"12\"\0-94"s, "\"12\"\0-94"s},
      {" @CLS@94", " ?CLS?94"},
      {"12@01-94", "12@01-94"},
      {"@\x1b@", "???"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printed_since_date(c.date), c.printed) << c.date;
}

}  // namespace
}  // namespace quillory
