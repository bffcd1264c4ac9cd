#include "records/number_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "records/text.h"

namespace quillory {

std::string number_text(float value) {
  if (value == 0.0f) return "0";
  // Every count is a whole number, and below 10^7 its text is its digits:
  // 7 significant digits hold it exactly.
  if (std::fabs(value) < 1e7f && value == std::trunc(value)) {
    return std::to_string(static_cast<long>(value));
  }
  // No count is ever infinite or not a number; text_value never makes one.
  if (!std::isfinite(value)) return value > 0 ? "3.402823E+38" : value < 0 ? "-3.402823E+38" : "0";
  // 16 significant digits of the exact value, then 7, half up on the 8th.
  char expansion[32];
  std::snprintf(expansion, sizeof expansion, "%.15e", std::fabs(static_cast<double>(value)));
  // expansion is "d.ddddddddddddddde±XX".
  std::string digits;
  digits += expansion[0];
  digits.append(expansion + 2, 15);
  int power = std::atoi(expansion + 18);  // of the first digit
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
      kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept = "1000000";
      ++power;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const int n = static_cast<int>(kept.size());
  const int e = power - (n - 1);  // power of ten of the last digit

  std::string text = value < 0 ? "-" : "";
  if (std::abs(e) > 7 || n + e > 7) {
    const int x = e + n - 1;
    text += kept[0];
    if (n > 1) {
      text += '.';
      text.append(kept, 1);
    }
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", x < 0 ? '-' : '+', std::abs(x));
    text += exponent;
  } else if (n + e <= 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-(n + e)), '0');
    text += kept;
  } else if (e >= 0) {
    text += kept;
    text.append(static_cast<std::size_t>(e), '0');
  } else {
    text.append(kept, 0, static_cast<std::size_t>(n + e));
    text += '.';
    text.append(kept, static_cast<std::size_t>(n + e));
  }
  return text;
}

std::string printed_number(float value) {
  std::string printed = value >= 0 ? " " : "";
  printed += number_text(value);
  printed += ' ';
  return printed;
}

float text_value(std::string_view text) {
  // Plain digits, as every count below 10^7 is written, are the whole
  // number they spell, exactly.
  if (!text.empty() && text.size() <= 7 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long whole = 0;
    for (const char c : text) whole = whole * 10 + (c - '0');
    return static_cast<float>(whole);
  }
  std::size_t i = 0;
  auto ignorable = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto skip = [&] {
    while (i < text.size() && ignorable(text[i])) ++i;
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  i = leading_blanks(text);

  // Collect the accepted bytes in the form strtod understands.
  std::string clean;
  bool any_digit = false;
  skip();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
  auto digits = [&] {
    bool got = false;
    for (skip(); i < text.size() && is_digit(text[i]); skip()) {
      clean += text[i++];
      got = true;
    }
    return got;
  };
  any_digit |= digits();
  if (i < text.size() && text[i] == '.') {
    clean += text[i++];
    any_digit |= digits();
  }
  if (!any_digit) return 0.0f;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "E";
    ++i;
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    bool got = false;
    for (skip(); i < text.size() && is_digit(text[i]); skip()) {
      exponent += text[i++];
      got = true;
    }
    if (got) clean += exponent;
  }
  const float value = std::strtof(clean.c_str(), nullptr);
  if (std::isinf(value)) return value < 0 ? -FLT_MAX : FLT_MAX;
  return value;
}

}  // namespace quillory
