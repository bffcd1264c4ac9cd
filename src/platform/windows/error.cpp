#include "platform/error.h"

#include "platform/windows/wide_path.h"
#include "platform/windows/windows_api.h"

namespace quillory::platform {
namespace {

// Texts for the codes this program gives itself, where the system has none
// to give (older systems and Wine lack some).
const char* own_text(DWORD code) {
  switch (code) {
    case kErrorDirectoryNotSupported:
      return "It is a directory";
    case ERROR_FILE_TOO_LARGE:
      return "The file is too large";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "The file name cannot be resolved";
    case ERROR_IO_DEVICE:
      return "The device failed";
  }
  return nullptr;
}

}  // namespace

Error Error::of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::none:
      return Error();
    case ErrorKind::not_found:
      return from_system_code(ERROR_FILE_NOT_FOUND);
    case ErrorKind::already_exists:
      return from_system_code(ERROR_FILE_EXISTS);
    case ErrorKind::is_directory:
      return from_system_code(kErrorDirectoryNotSupported);
    case ErrorKind::permission_denied:
      return from_system_code(ERROR_ACCESS_DENIED);
    case ErrorKind::no_space:
      return from_system_code(ERROR_DISK_FULL);
    case ErrorKind::too_large:
      return from_system_code(ERROR_FILE_TOO_LARGE);
    case ErrorKind::too_many_links:
      return from_system_code(ERROR_CANT_RESOLVE_FILENAME);
    case ErrorKind::no_reader:
      return from_system_code(ERROR_PIPE_NOT_CONNECTED);
    case ErrorKind::input_output:
    case ErrorKind::other:
      break;
  }
  return from_system_code(ERROR_IO_DEVICE);
}

ErrorKind Error::kind() const {
  switch (static_cast<DWORD>(code_)) {
    case 0:
      return ErrorKind::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::not_found;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::already_exists;
    case kErrorDirectoryNotSupported:
      return ErrorKind::is_directory;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return ErrorKind::permission_denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::no_space;
    case ERROR_FILE_TOO_LARGE:
      return ErrorKind::too_large;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ErrorKind::too_many_links;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
      return ErrorKind::input_output;
    case ERROR_PIPE_NOT_CONNECTED:
      return ErrorKind::no_reader;
    default:
      return ErrorKind::other;
  }
}

std::string error_text(Error error) {
  if (!error) return {};
  const auto code = static_cast<DWORD>(error.system_code());
  // In UTF-8, as the paths beside it in a failure line are: a reason in
  // another language than English keeps its letters.
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string reason = text ? narrow_path(std::wstring_view(text, length)) : std::string();
  if (text) ::LocalFree(text);
  // The system's texts are sentences ending in a period and CR LF; the
  // failure line goes on after the reason, so both go.
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
    reason.pop_back();
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (reason.empty()) {
    const char* own = own_text(code);
    reason = own ? own : "system error " + std::to_string(code);
  }
  return reason;
}

}  // namespace quillory::platform
