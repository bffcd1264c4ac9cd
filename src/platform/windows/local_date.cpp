/*
 * Reads the system's local time once and keeps only the date.
 */
#include "platform/local_date.h"

#include "platform/windows/windows_api.h"

namespace quillory::platform {

LocalDate today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

}  // namespace quillory::platform
