#include "platform/terminal.h"

#include <algorithm>
#include <string>

#include "platform/windows/wide_path.h"
#include "platform/windows/windows_api.h"

namespace quillory::platform {
namespace {

Handle standard_stream(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  // A program started without the stream has none (null).
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Handle();
  return from_native_handle(handle);
}

// What prepare_terminal changed, to be put back. The console belongs to
// every program attached to it (the command interpreter that started this
// one goes on using it), so its mode and code page must not stay changed.
struct ConsoleState {
  HANDLE console = nullptr;
  DWORD mode = 0;
  UINT code_page = 0;
  bool changed = false;
};
ConsoleState saved;

void put_back() {
  if (!saved.changed) return;
  saved.changed = false;
  ::SetConsoleOutputCP(saved.code_page);
  ::SetConsoleMode(saved.console, saved.mode);
}

// Runs on a thread of the system's when Ctrl-C or Ctrl-Break is pressed or
// the console closes. FALSE lets the next handler, the system's, end the
// process as it would have.
BOOL WINAPI on_console_event(DWORD) {
  put_back();
  return FALSE;
}

// At the end of the process by any way through exit().
struct PutBackAtExit {
  ~PutBackAtExit() { put_back(); }
} put_back_at_exit;

}  // namespace

Handle standard_output() { return standard_stream(STD_OUTPUT_HANDLE); }
Handle standard_error() { return standard_stream(STD_ERROR_HANDLE); }

bool is_terminal(Handle stream) {
  DWORD mode = 0;
  return stream.valid() && ::GetConsoleMode(native_handle(stream), &mode);
}

bool terminal_acts_on_sequences(Handle) { return true; }

WindowSize window_size(Handle stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!stream.valid() || !::GetConsoleScreenBufferInfo(native_handle(stream), &info)) return {};
  // The visible window, not the buffer behind it, which may hold thousands
  // of rows.
  return {info.srWindow.Bottom - info.srWindow.Top + 1,
          info.srWindow.Right - info.srWindow.Left + 1};
}

std::optional<std::string> environment_value(const char* name) {
  const std::wstring wide_name = wide_text(name);
  const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    // Set and empty is not the same as not set.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  value.resize(got < needed ? got : 0);
  return narrow_path(value);
}

bool prepare_terminal(Handle stream) {
  if (saved.changed) return true;
  const HANDLE console = native_handle(stream);
  DWORD mode = 0;
  if (!stream.valid() || !::GetConsoleMode(console, &mode)) return false;
  const UINT code_page = ::GetConsoleOutputCP();
  // A console that cannot act on escape sequences (before Windows 10)
  // refuses the mode; it gets no status screen.
  if (!::SetConsoleMode(console,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  saved = {console, mode, code_page, true};
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  if (!::SetConsoleOutputCP(CP_UTF8)) {
    put_back();
    return false;
  }
  return true;
}

void restore_terminal() { put_back(); }

Error write_message(Handle stream, std::string_view text) {
  const HANDLE console = native_handle(stream);
  DWORD mode = 0;
  if (!stream.valid() || !::GetConsoleMode(console, &mode)) return write_all(stream, text);
  const std::wstring wide = wide_text(text);
  std::wstring_view wide_rest = wide;
  while (!wide_rest.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(wide_rest.size(), 16384));
    if (!::WriteConsoleW(console, wide_rest.data(), size, &put, nullptr)) return last_error();
    if (put == 0) return Error::of(ErrorKind::input_output);
    wide_rest.remove_prefix(put);
  }
  return {};
}

}  // namespace quillory::platform
