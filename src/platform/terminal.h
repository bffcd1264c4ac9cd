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

// Makes the terminal `stream` ready for the status screen: it acts on
// ECMA-48 sequences and shows UTF-8. False when it cannot (a Windows console
// before Windows 10): then it is to be treated as no terminal, and nothing
// was changed. What was changed is put back by restore_terminal(), when the
// process exits, and when Ctrl-C, Ctrl-Break or closing the console ends it
// (Windows; a POSIX terminal needs no change).
bool prepare_terminal(Handle stream);
void restore_terminal();

}  // namespace quillory::platform
