#include "scan/recorded_name.h"

#include <gtest/gtest.h>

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

TEST(RecordedName, NamesOfQuotesAndControlBytes) {
  struct Case {
    std::string name;
    std::string recorded;
  };
  const Case cases[] = {
      {"A\"B.ZIP", "A'B.ZIP"}, {"\"AB.ZIP", "'AB.ZIP"},           {"AB.ZIP\"", "AB.ZIP'"},
      {"A\"\"B", "A''B"},      {"EV\x1b[2JL.ZIP", "EV?[2JL.ZIP"}, {"\x01\x1a\x1f\x7f\x1b", "?????"},
      {"A\0B"s, "A\0B"s},      {"\x80\x9b\xff", "\x80\x9b\xff"},  {"", ""},
  };
  for (const Case& c : cases) {
    Text changed;
    EXPECT_EQ(recorded_name(c.name, changed), c.recorded);
  }
}

}  // namespace
}  // namespace quillory
