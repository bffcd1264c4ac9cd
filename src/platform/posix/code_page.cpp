#include "platform/code_page.h"

namespace quillory::platform {

// A POSIX system names files by their bytes and keeps no code page for
// text that is not UTF-8.
std::optional<std::string> code_page_text_as_utf8(std::string_view) { return std::nullopt; }

}  // namespace quillory::platform
