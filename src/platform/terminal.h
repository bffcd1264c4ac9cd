// The process's standard streams, and whether one is a terminal. Output to
// them goes through write_all (file_system.h), which waits for a terminal
// or pipe that takes no more for the moment.
#pragma once

#include "platform/file_system.h"

namespace quillory::platform {

Handle standard_output();
Handle standard_error();

// True when `stream` is an interactive terminal.
bool is_terminal(Handle stream);

}  // namespace quillory::platform
