// number_text and text_value on arbitrary values and texts.
//
// The first four bytes are a single's bits. For every finite value, its
// number_text has the shape the rules give (at most 7 significant digits,
// no trailing zero after them, the plain form exactly when it needs no more
// than 7 digit places and no digit below 10^-7), lies within half a unit of
// the 7th digit of the value, and text_value reads it back as the single
// nearest to that decimal. (Infinities and NaN are never counts: text_value
// holds a value beyond the range as the largest finite single.)
//
// The rest is a text: text_value must agree with a plain reading of the
// rules, give a finite value, and ignore anything after the first byte that
// does not fit.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "records/number_text.h"

namespace quillory::fuzz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The form of a number_text: its digits d (n of them, the last worth
// 10^e), whether it was the exponent form.
struct Form {
  bool negative = false;
  std::string digits;
  int e = 0;
  bool exponent_form = false;
};

Form parse_form(const std::string& text) {
  Form f;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    f.negative = true;
    ++i;
  }
  const std::size_t e_at = text.find('E');
  const std::string mantissa =
      text.substr(i, e_at == std::string::npos ? std::string::npos : e_at - i);
  std::string all_digits;
  int point_at = -1;  // digits before the point
  for (char c : mantissa) {
    if (c == '.') {
      check(point_at < 0, "two points", text);
      point_at = static_cast<int>(all_digits.size());
    } else {
      check(is_digit(c), "a byte that is no digit", text);
      all_digits += c;
    }
  }
  check(!all_digits.empty(), "no digits", text);
  if (point_at < 0) point_at = static_cast<int>(all_digits.size());
  int exponent = 0;
  if (e_at != std::string::npos) {
    f.exponent_form = true;
    const std::string x = text.substr(e_at + 1);
    check(x.size() == 3 && (x[0] == '+' || x[0] == '-') && is_digit(x[1]) && is_digit(x[2]),
          "exponent not a sign and two digits", text);
    exponent = std::atoi(x.c_str() + 1) * (x[0] == '-' ? -1 : 1);
    check(point_at == 1 && all_digits[0] != '0', "exponent form not d.ddd", text);
    check(mantissa.size() != 2 || mantissa[1] != '.', "a point with no digit after it", text);
  } else {
    check(point_at == 0 || all_digits[0] != '0' || all_digits == "0", "leading zero", text);
    check(mantissa.back() != '.', "point at the end", text);
  }
  // Leading zeros (of the plain form below 1) are not significant digits.
  std::size_t first = 0;
  while (first + 1 < all_digits.size() && all_digits[first] == '0') ++first;
  f.digits = all_digits.substr(first);
  const int places_after_point = static_cast<int>(all_digits.size()) - point_at;
  f.e = exponent - places_after_point;
  // Trailing zeros of a whole number in plain form stand for e.
  if (!f.exponent_form) {
    while (f.digits.size() > 1 && f.digits.back() == '0') {
      f.digits.pop_back();
      ++f.e;
    }
  }
  return f;
}

void check_number(float v) {
  const std::string text = number_text(v);
  if (v == 0) {
    check(text == "0", "zero", text);
    check(text_value(text) == 0, "zero back");
    return;
  }
  const Form f = parse_form(text);
  check(f.negative == (v < 0), "sign", text);
  const int n = static_cast<int>(f.digits.size());
  check(n >= 1 && n <= 7, "more than 7 significant digits", text);
  check(f.digits[0] != '0' && f.digits.back() != '0', "zero at an end of the digits", text);
  const bool wants_exponent = std::abs(f.e) > 7 || n + f.e > 7;
  check(f.exponent_form == wants_exponent, "plain and exponent form chosen wrongly", text);

  // Within half a unit of the 7th significant digit of |v|. A tie (the 8th
  // digit a 5 and nothing after it) lies exactly half a unit away, so the
  // room left is that of the doubles the comparison is made in.
  const double exact = std::fabs(static_cast<double>(v));
  const double shown = std::strtod(text.c_str() + (f.negative ? 1 : 0), nullptr);
  const int power = static_cast<int>(std::floor(std::log10(exact)));
  const double half_unit = 0.5 * std::pow(10.0, power - 6);
  check(std::fabs(shown - exact) <= half_unit + 4 * exact * DBL_EPSILON,
        "not within the 7-digit rounding", text);

  // Read back: the single nearest to the decimal written.
  const float back = text_value(text);
  const float nearest = std::strtof(text.c_str(), nullptr);
  check(std::memcmp(&back, &nearest, sizeof back) == 0 ||
            (std::isinf(nearest) && std::fabs(back) == FLT_MAX),
        "text_value does not read number_text back", text);
  check(std::isfinite(back), "read back not finite", text);

  // A whole count below 10^7 is its plain digits, and reads back exactly.
  if (exact < 1e7 && std::floor(exact) == exact) {
    check(text == std::to_string(static_cast<long long>(v)), "whole count not plain digits", text);
    check(back == v, "whole count does not read back exactly", text);
  }
}

// text_value read plainly: the accepted bytes collected into a decimal that
// strtod-style conversion to single understands.
float literal_value(std::string_view t) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < t.size() ? t[k] : '\x01'; };
  while (at(i) == ' ' || at(i) == '\t' || at(i) == '\n') ++i;
  auto ignorable = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  std::string decimal;
  ignorable();
  if (at(i) == '+' || at(i) == '-') decimal += t[i++];
  bool digits = false;
  for (ignorable(); is_digit(at(i)); ignorable()) {
    decimal += t[i++];
    digits = true;
  }
  if (at(i) == '.') {
    decimal += t[i++];
    for (ignorable(); is_digit(at(i)); ignorable()) {
      decimal += t[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  const char letter = at(i);
  if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
    ++i;
    std::string exponent = "e";
    ignorable();
    if (at(i) == '+' || at(i) == '-') exponent += t[i++];
    bool exponent_digits = false;
    for (ignorable(); is_digit(at(i)); ignorable()) {
      exponent += t[i++];
      exponent_digits = true;
    }
    if (exponent_digits) decimal += exponent;
  }
  const float value = std::strtof(decimal.c_str(), nullptr);
  if (std::isinf(value)) return value < 0 ? -FLT_MAX : FLT_MAX;
  return value;
}

void check_text(std::string_view text) {
  const float value = text_value(text);
  check(std::isfinite(value), "text_value not finite", shown(text));
  const float expected = literal_value(text);
  check(std::memcmp(&value, &expected, sizeof value) == 0, "text_value differs from the rules",
        shown(text) + " gives " + number_text(value) + ", expected " + number_text(expected));
  // 'x' fits nowhere, so whatever follows the text cannot change its value.
  const std::string longer = std::string(text) + "x9";
  const float same = text_value(longer);
  check(std::memcmp(&value, &same, sizeof value) == 0, "a byte after the end changed the value",
        shown(text));
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillory::fuzz;
  if (size >= 4) {
    float v;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v)) check_number(v);
  }
  check_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size > 4) check_text(std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4));
  return 0;
}
