#include "platform/local_date.h"

#include <time.h>

// Dates past 2038 on every system: a 32-bit one is built with _TIME_BITS=64
// (CMakeLists.txt), without which its time_t would read them as 1903.
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits: build with -D_TIME_BITS=64");

namespace quillory::platform {

LocalDate today() { return local_date_at(::time(nullptr)); }

LocalDate local_date_at(std::int64_t seconds) {
  const time_t at = static_cast<time_t>(seconds);
  struct tm local {};
  ::localtime_r(&at, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace quillory::platform
