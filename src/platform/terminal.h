// The process's standard streams, and whether one is a terminal. Output to
// them goes through write_all (file_system.h), which waits for a terminal
// or pipe that takes no more for the moment.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace quillory::platform {

Handle standard_output();
Handle standard_error();

// True when `stream` is an interactive terminal.
bool is_terminal(Handle stream);

// True when the terminal `stream` is of a type that acts on ECMA-48
// sequences: on POSIX, TERM is set and is neither empty nor "dumb" (an
// editor's shell buffer, a serial console that prints them raw); a Windows
// console always (prepare_terminal tells whether it can).
bool terminal_acts_on_sequences(Handle stream);

// The window of the terminal `stream` in cells. 0 by 0 when the system
// cannot tell (no window, a pseudo-terminal whose size was never set).
struct WindowSize {
  int rows = 0;
  int columns = 0;
};
WindowSize window_size(Handle stream);

// The value of the process's environment variable `name` (as UTF-8 on
// Windows), or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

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
