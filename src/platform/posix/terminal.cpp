/*
 * Wraps the standard streams as handles; preparing and restoring a terminal do nothing.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace quillory::platform {

Handle standard_output() { return Handle::from_native(STDOUT_FILENO); }
Handle standard_error() { return Handle::from_native(STDERR_FILENO); }

// isatty also gives 0 on errors, so a bad handle is no terminal.
bool is_terminal(Handle stream) { return ::isatty(static_cast<int>(stream.native())) == 1; }

bool prepare_terminal(Handle) { return true; }
void restore_terminal() {}

Error write_message(Handle stream, std::string_view text) { return write_all(stream, text); }

}  // namespace quillory::platform
