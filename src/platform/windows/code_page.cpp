#include "platform/code_page.h"

#include "platform/windows/wide_path.h"

namespace quillory::platform {

// The same conversion as a path's: bytes that are not UTF-8 are the ANSI
// code page's text.
std::optional<std::string> code_page_text_as_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const std::wstring wide = wide_path(bytes);
  if (wide.empty()) return std::nullopt;
  std::string text = narrow_path(wide);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace quillory::platform
