#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quillory::platform {

void treat_write_limits_as_errors() {
  // Ignored, SIGXFSZ makes the write fail with EFBIG and SIGPIPE with EPIPE.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

Error change_directory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return Error::from_system_code(errno);
  return {};
}

std::uint64_t process_number() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace quillory::platform
