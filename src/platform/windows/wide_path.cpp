/*
 * Converts paths between bytes and UTF-16, asking the system for the length first, then filling a
 * string of that size. full_path uses both directions: it widens its argument for the system call
 * and narrows the answer. No state is kept between calls.
 */
#include "platform/windows/wide_path.h"

#include <limits>

#include "platform/windows/windows_api.h"

namespace quillory::platform {
namespace {

// `valid` tells an empty input, which succeeds, from a failed conversion, since both return an
// empty string.
std::wstring widened(UINT code_page, DWORD flags, std::string_view bytes, bool& valid) {
  valid = true;
  if (bytes.empty()) return {};
  // Longer than the system counts in an int: no path is, so none is made.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    valid = false;
    return {};
  }
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) {
    valid = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring wide_path(std::string_view path) {
  bool valid = false;
  // The flag makes malformed bytes fail instead of being replaced: "café" ending in a lone byte E9
  // is not UTF-8, so it reaches the ANSI attempt.
  std::wstring wide = widened(CP_UTF8, MB_ERR_INVALID_CHARS, path, valid);
  if (valid) return wide;
  return widened(CP_ACP, 0, path, valid);
}

std::string narrow_path(std::wstring_view path) {
  if (path.empty() || path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(path.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, path.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

Error full_path(const std::string& path, std::string& full) {
  const std::wstring wide = wide_path(path);
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return last_error();
    // Success gives the length without the terminator, a short buffer the size needed with it: 300
    // characters give 301, then 300, which is below 301.
    if (length < buffer.size()) {
      buffer.resize(length);
      full = narrow_path(buffer);
      return {};
    }
    buffer.resize(length);
  }
}

}  // namespace quillory::platform
