// Paths between the program's bytes and the system's UTF-16, for the files
// of src/platform/windows/ only. The program holds a path as the bytes it
// was given: quillory.cfg saved as UTF-8 (Notepad's default) or in the ANSI
// code page, a command line that arrives as UTF-8. The system's W functions
// take every name, where the A functions lose whatever is outside the ANSI
// code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace quillory::platform {

// The path for the W functions: taken as UTF-8 when it is valid UTF-8, else
// as the ANSI code page's text (a quillory.cfg saved as "ANSI").
std::wstring wide_path(std::string_view path);

// A path from the system (the current directory, a full or final path) as
// the program holds it: always UTF-8, which wide_path takes back to the
// same name. An unpaired surrogate, which no name should hold, becomes
// U+FFFD.
std::string narrow_path(std::wstring_view path);

// The full path of `path` (GetFullPathNameW), with its directory part, as
// narrow_path gives it.
Error full_path(const std::string& path, std::string& full);

// The text as the system writes it on a console, by the same rule as
// wide_path: UTF-8 when it is valid UTF-8, else the ANSI code page.
inline std::wstring wide_text(std::string_view text) { return wide_path(text); }

}  // namespace quillory::platform
