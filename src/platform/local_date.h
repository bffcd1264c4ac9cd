// The date of the system clock in the local time zone.
#pragma once

namespace quillory::platform {

struct LocalDate {
  int year = 0;   // for instance 2001
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

LocalDate today();

}  // namespace quillory::platform
