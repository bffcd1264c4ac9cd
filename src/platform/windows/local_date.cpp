/*
 * Gives the calendar date in the system's time zone, for the present moment or for a count of
 * seconds since 1970.
 */
#include "platform/local_date.h"

#include "platform/windows/windows_api.h"

namespace quillory::platform {

LocalDate today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

LocalDate local_date_at(std::int64_t seconds) {
  // A FILETIME counts 100 ns since 1601-01-01 UTC, 11644473600 s before 1970.
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600) * 10000000u;
  // The low half comes first in a FILETIME.
  const FILETIME at{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, local;
  // Null means the system's current time zone; if either conversion fails, a default LocalDate
  // goes back.
  if (!::FileTimeToSystemTime(&at, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return {};
  }
  return {local.wYear, local.wMonth, local.wDay};
}

}  // namespace quillory::platform
