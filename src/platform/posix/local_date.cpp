/*
 * Gives the calendar date in the local time zone, with months counted from 1.
 */
#include "platform/local_date.h"

#include <time.h>

namespace quillory::platform {

LocalDate today() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace quillory::platform
