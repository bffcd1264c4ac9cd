/*
 * Asks the system afresh on each query and keeps no state; preparing and restoring a terminal do
 * nothing here.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace quillory::platform {

Handle standard_output() { return Handle::from_native(STDOUT_FILENO); }
Handle standard_error() { return Handle::from_native(STDERR_FILENO); }

bool is_terminal(Handle stream) { return ::isatty(static_cast<int>(stream.native())) == 1; }

bool terminal_acts_on_sequences(Handle) {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

WindowSize window_size(Handle stream) {
  winsize size{};
  int result;
  // A signal may interrupt the call, so EINTR retries; another failure, such as ENOTTY for a pipe,
  // gives 0 by 0.
  do {
    result = ::ioctl(static_cast<int>(stream.native()), TIOCGWINSZ, &size);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {};
  return {size.ws_row, size.ws_col};
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied, as a later setenv may invalidate getenv's pointer; a variable set to nothing gives an
  // empty string, not nullopt.
  return std::string(value);
}

bool prepare_terminal(Handle) { return true; }
void restore_terminal() {}

Error write_message(Handle stream, std::string_view text) { return write_all(stream, text); }

}  // namespace quillory::platform
