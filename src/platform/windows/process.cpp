#include "platform/process.h"

#include <cstring>
#include <cwchar>

#include "platform/terminal.h"
#include "platform/windows/wide_path.h"
#include "platform/windows/windows_api.h"

namespace quillory::platform {
namespace {

// The exit status the system gives a console program that Ctrl-C ends.
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// The system runs the console's handler on a thread of its own, while the
// program's one thread goes on: the files to remove are kept under a lock
// that the handler takes, and that InterruptionsHeldOff holds. A critical
// section, so that the program's thread may take it again while it holds
// it (remove_on_interruption inside InterruptionsHeldOff).
struct Interruptions {
  Interruptions() { ::InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  // As the system names them, made ahead: the handler allocates nothing.
  wchar_t* files_to_remove[kInterruptionFiles] = {};
  char* terminal_bytes = nullptr;
  DWORD terminal_length = 0;
};
Interruptions interruptions;

class Locked {
 public:
  Locked() { ::EnterCriticalSection(&interruptions.lock); }
  ~Locked() { ::LeaveCriticalSection(&interruptions.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Ctrl-C, Ctrl-Break, the console closed, the user logging off, the system
// shutting down. The lock is never let go: the process ends holding it, so
// the program's thread cannot create a file that would then stay.
BOOL WINAPI on_interruption(DWORD) {
  ::EnterCriticalSection(&interruptions.lock);
  for (const wchar_t* path : interruptions.files_to_remove) {
    // A file still open is removed once the process has closed it.
    if (path) ::DeleteFileW(path);
  }
  if (interruptions.terminal_length > 0) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD put = 0;
    if (output && output != INVALID_HANDLE_VALUE) {
      ::WriteFile(output, interruptions.terminal_bytes, interruptions.terminal_length, &put,
                  nullptr);
    }
  }
  // The console's code page and mode, as the program found them.
  restore_terminal();
  ::ExitProcess(kControlCExit);
  return TRUE;
}

}  // namespace

void treat_write_limits_as_errors() {
  // Writes that fail come back as errors here anyway (a pipe without a
  // reader, a full disk). What the system would otherwise put in front of
  // a person, a box asking to insert a disk, also becomes an error: the
  // program runs unattended.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

Error change_directory(const std::string& path) {
  if (!::SetCurrentDirectoryW(wide_path(path).c_str())) return last_error();
  return {};
}

void end_on_interruption(std::string_view to_terminal) {
  {
    Locked locked;
    if (!to_terminal.empty() && !interruptions.terminal_bytes) {
      // Kept for the whole run, for the handler.
      interruptions.terminal_bytes = new char[to_terminal.size()];
      std::memcpy(interruptions.terminal_bytes, to_terminal.data(), to_terminal.size());
      interruptions.terminal_length = static_cast<DWORD>(to_terminal.size());
    }
  }
  ::SetConsoleCtrlHandler(on_interruption, TRUE);
}

int remove_on_interruption(const std::string& path, Handle) {
  Locked locked;
  for (int i = 0; i < kInterruptionFiles; ++i) {
    if (interruptions.files_to_remove[i]) continue;
    const std::wstring wide = wide_path(path);
    wchar_t* copy = new wchar_t[wide.size() + 1];
    std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
    interruptions.files_to_remove[i] = copy;
    return i;
  }
  return -1;
}

void forget_on_interruption(int ticket) {
  if (ticket < 0 || ticket >= kInterruptionFiles) return;
  Locked locked;
  delete[] interruptions.files_to_remove[ticket];
  interruptions.files_to_remove[ticket] = nullptr;
}

InterruptionsHeldOff::InterruptionsHeldOff(bool) { ::EnterCriticalSection(&interruptions.lock); }

InterruptionsHeldOff::~InterruptionsHeldOff() { ::LeaveCriticalSection(&interruptions.lock); }

std::uint64_t process_number() { return ::GetCurrentProcessId(); }

CommandLineRules command_line_rules() {
  // The zip carries the manual as text beside the program.
  return {true, true, "quillory-manual.txt, beside quillory.exe"};
}

std::vector<std::string> arguments_in_utf8(int argc, const wchar_t* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(narrow_path(argv[i]));
  return arguments;
}

}  // namespace quillory::platform
