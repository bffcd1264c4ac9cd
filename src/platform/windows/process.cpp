#include "platform/process.h"

#include "platform/windows/windows_api.h"

namespace quillory::platform {

void treat_write_limits_as_errors() {
  // Writes that fail come back as errors here anyway (a pipe without a
  // reader, a full disk). What the system would otherwise put in front of
  // a person, a box asking to insert a disk, also becomes an error: the
  // program runs unattended.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::uint64_t process_number() { return ::GetCurrentProcessId(); }

}  // namespace quillory::platform
