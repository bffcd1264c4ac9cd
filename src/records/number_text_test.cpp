#include "records/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillory {
namespace {

using namespace std::string_literals;

TEST(NumberText, TextForms) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0f, "0"},
      {7, "7"},
      {60, "60"},
      {200, "200"},
      {9999999, "9999999"},
      {10000000, "1E+07"},
      {16777216, "1.677722E+07"},
      {-3, "-3"},
      {0.5f, ".5"},
      {1.5f, "1.5"},
      {0.0000001f, ".0000001"},
      {0.00000001f, "1E-08"},
      // Trailing zeros go; the exponent form takes over past 7 digits.
      {100, "100"},
      {1000000, "1000000"},
      {20000000, "2E+07"},
      {123456792, "1.234568E+08"},
      {-10000000, "-1E+07"},
      {-0.5f, "-.5"},
      {0.1f, ".1"},
      {0.001f, ".001"},
      {1234.5f, "1234.5"},
      {1.0f / 3, ".3333333"},
      {0.00000015f, "1.5E-07"},
      {-0.00000001f, "-1E-08"},
      // Half up on the eighth digit, also where ties to even would go down.
      {1234567.5f, "1234568"},
      {1234568.5f, "1234569"},
      {1234567.25f, "1234567"},
      // A carry through all seven digits: 0.01f is 0.00999999977648...
      {0.01f, ".01"},
      {0.99999994f, ".9999999"},
      {9999999.0f / 1024, "9765.624"},
      // The ends of the single range.
      {FLT_MAX, "3.402823E+38"},
      {-FLT_MAX, "-3.402823E+38"},
      {FLT_MIN, "1.175494E-38"},
      {std::nextafter(0.0f, 1.0f), "1.401298E-45"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
  }
}

TEST(NumberText, PrintedFormHasBlankForSignAndAfter) {
  EXPECT_EQ(printed_number(0), " 0 ");
  EXPECT_EQ(printed_number(7), " 7 ");
  EXPECT_EQ(printed_number(12), " 12 ");
  EXPECT_EQ(printed_number(9999999), " 9999999 ");
  EXPECT_EQ(printed_number(10000000), " 1E+07 ");
  EXPECT_EQ(printed_number(16777216), " 1.677722E+07 ");
  EXPECT_EQ(printed_number(-3), "-3 ");
  EXPECT_EQ(printed_number(0.5f), " .5 ");
}

TEST(TextValue, Values) {
  struct Case {
    std::string text;
    float value;
  };
  const Case cases[] = {
      {"12", 12},
      {"12   ", 12},
      {"1 2", 12},
      {"12abc", 12},
      {"-5", -5},
      {"1E+07", 10000000},
      {".5", 0.5f},
      {"    ", 0},
      {"abc", 0},
      {"", 0},
      // Leading blanks, TABs and LFs; blanks, TABs, LFs and CRs between parts.
      {" \t\n 42", 42},
      {"- 1 2 . 5", -12.5f},
      {"1\r2\n3\t4", 1234},
      {"+7", 7},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"+-5", 0},
      {"-.25", -0.25f},
      {"1.5.5", 1.5f},
      // Exponents: E or D, either case, optional sign; no digits, no exponent.
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d-2", 0.01f},
      {"2.5E 2", 250},
      {"1E", 1},
      {"1E+", 1},
      {"1Ex5", 1},
      {"E5", 0},
      // Only the decimal forms: no hexadecimal, no words.
      {"0x10", 0},
      {"inf", 0},
      {"nan", 0},
      {"&H10", 0},
      {"&12", 0},
      // Rounded to the nearest single.
      {"0.1", 0.1f},
      {"16777217", 16777216},
      {"16777219", 16777220},
      {"1.677722E+07", 16777220},
      {"000000000000000000000000000001", 1},
      // Beyond the single range: the largest finite single of the sign.
      {"1E39", FLT_MAX},
      {"-1E39", -FLT_MAX},
      {"1E99999999999999999999", FLT_MAX},
      {std::string(400, '9'), FLT_MAX},
      {"1E-99999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_value(c.text), c.value) << "text " << ::testing::PrintToString(c.text);
  }
}

// The exponent form written for a whole number n of 8 digits: n rounded
// half up to 7 significant digits, trailing zeros dropped.
std::string eight_digit_text(std::uint32_t n) {
  std::string digits = std::to_string((n + 5) / 10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text(1, digits[0]);
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + "E+07";
}

// Whole numbers a single holds exactly. Up to 9999999 the text is the plain
// digits and reads back as the same count; from 10000000 on the exponent
// form keeps 7 digits, so the count reads back rounded to them. All of them
// take seconds, so: every one up to 100000 and around the change of form and
// the top, and a stride that is prime to 10 in between.
std::vector<std::uint32_t> whole_numbers_to_check() {
  std::vector<std::uint32_t> numbers;
  std::uint32_t n = 0;
  for (; n <= 100000; ++n) numbers.push_back(n);
  for (; n < 9990000; n += 97) numbers.push_back(n);
  for (n = 9990000; n <= 10010000; ++n) numbers.push_back(n);
  for (; n < 16767216; n += 97) numbers.push_back(n);
  for (n = 16767216; n <= 16777216; ++n) numbers.push_back(n);
  return numbers;
}

TEST(NumberText, WholeNumbersUpTo16777216RoundTrip) {
  for (const std::uint32_t n : whole_numbers_to_check()) {
    const float value = static_cast<float>(n);
    const std::string text = number_text(value);
    if (n <= 9999999) {
      if (text != std::to_string(n) || text_value(text) != value) {
        FAIL() << n << " gave " << text << " reading back as " << text_value(text);
      }
    } else {
      const float back = static_cast<float>((n + 5) / 10 * 10);
      if (text != eight_digit_text(n) || text_value(text) != back) {
        FAIL() << n << " gave " << text << " reading back as " << text_value(text);
      }
    }
  }
  EXPECT_EQ(number_text(16777216), "1.677722E+07");
  EXPECT_EQ(text_value(number_text(16777216)), 16777220);
}

}  // namespace
}  // namespace quillory
