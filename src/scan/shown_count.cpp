#include "scan/shown_count.h"

#include <array>
#include <cstddef>

#include "records/number_text.h"
#include "screen/catalogue.h"

namespace quillory {
namespace {

// Below 10000000 a count's text is never shorter than an earlier one's, so
// it covers all of them; from there on the exponent form's length varies
// (1E+07, 1.000001E+07) and the count stops growing at 2^24, the first
// whole number a single-precision count cannot pass by adding 1.
constexpr float kExponentForm = 10000000.0f;
// The longest text a count has: 1.234567E+07.
constexpr std::size_t kLongest = 12;

}  // namespace

void show_download_count(Console& screen, float count) {
  // The earlier counts that still show: going back from `count`, each one
  // longer than every text after it, newest first. Those past the longest
  // text, or before the exponent form, are covered.
  std::array<float, kLongest> earlier{};
  std::size_t found = 0;
  std::size_t reach = number_text(count).size();
  for (float k = count - 1; count >= kExponentForm && k >= 1 && reach < kLongest; k -= 1) {
    const std::size_t length = number_text(k).size();
    if (length > reach) {
      earlier[found++] = k;
      reach = length;
    }
    if (k < kExponentForm) break;
  }
  while (found > 0) {
    show(screen, Message::downloads_count, earlier[--found]);
  }
  show(screen, Message::downloads_count, count);
}

}  // namespace quillory
