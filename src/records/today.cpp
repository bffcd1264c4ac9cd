/*
 * Zero-pads month and day to two digits and year to four, giving fixed dash positions.
 */
#include "records/today.h"

#include <cstdio>

#include "platform/local_date.h"

namespace quillory {

std::string today_text() {
  const platform::LocalDate date = platform::today();
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

}  // namespace quillory
