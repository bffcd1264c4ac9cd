// Text that is not UTF-8 as the system reads such text. A quillory.cfg
// saved by an editor of the system's own code page holds its letters in
// that code page; what the program shows of it must be taken the way the
// system takes the file's paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillory::platform {

// `bytes`, which are not valid UTF-8, as UTF-8 text read in the system's
// code page for such text: on Windows the ANSI code page, exactly as a path
// of such bytes reaches the W functions. Nothing where the system has no
// such code page (POSIX: the bytes are the program's own, a DOS editor's
// CP437 most likely) or the conversion fails.
std::optional<std::string> code_page_text_as_utf8(std::string_view bytes);

}  // namespace quillory::platform
