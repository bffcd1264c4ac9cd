#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

namespace quillory::platform {

void treat_write_limits_as_errors() {
  // Ignored, SIGXFSZ makes the write fail with EFBIG and SIGPIPE with EPIPE.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

std::uint64_t process_number() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace quillory::platform
