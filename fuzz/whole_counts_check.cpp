// Every whole count a single holds exactly, 0 to 16777216: its number_text
// is its plain digits up to 9999999 and reads back as the same count; from
// 10000000 on it is the exponent form of the count rounded half up to 7
// significant digits, and reads back as that rounded count. Takes some
// seconds, so it runs on demand (fuzz/run.sh whole_counts), not in the tests.
#include <cstdint>
#include <cstdio>
#include <string>

#include "records/number_text.h"

namespace {

std::string expected_text(std::uint32_t n) {
  if (n <= 9999999) return std::to_string(n);
  std::string digits = std::to_string((n + 5) / 10);  // 7 digits, half up
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text(1, digits[0]);
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + "E+07";
}

}  // namespace

int main() {
  std::uint64_t wrong = 0;
  for (std::uint32_t n = 0; n <= 16777216; ++n) {
    const float count = static_cast<float>(n);
    const std::string text = quillory::number_text(count);
    const float back = quillory::text_value(text);
    const float rounded = n <= 9999999 ? count : static_cast<float>((n + 5) / 10 * 10);
    if (text != expected_text(n) || back != rounded) {
      if (++wrong <= 20) {
        std::printf("%u: text %s (expected %s), reads back as %.1f\n", n, text.c_str(),
                    expected_text(n).c_str(), static_cast<double>(back));
      }
    }
  }
  std::printf("whole counts 0 to 16777216: %llu wrong\n", static_cast<unsigned long long>(wrong));
  return wrong == 0 ? 0 : 1;
}
