// The date of the system clock in the local time zone.
#pragma once

#include <cstdint>

namespace quillory::platform {

struct LocalDate {
  int year = 0;   // for instance 2001
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

LocalDate today();

// The date in the local time zone `seconds` after 1970-01-01 00:00 UTC, the
// system clock's count (today() is that of now). Every count of 64 bits up
// to the year 9999 is a date: past 2038 (2^31 seconds) too, on 32-bit
// systems as well.
LocalDate local_date_at(std::int64_t seconds);

}  // namespace quillory::platform
