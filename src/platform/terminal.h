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

// Writes a message for a person (a failure line) to `stream`: the bytes as
// they are, except on a Windows console, which is given the text itself
// (UTF-8 when the bytes are valid UTF-8, else the ANSI code page's), so that
// a path typed in any script shows as typed, whatever the console's code
// page.
Error write_message(Handle stream, std::string_view text);

}  // namespace quillory::platform
