#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quillory::platform {
namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler reads: plain pointers to buffers made before, swapped in
// and out whole, so that it never sees half a name.
std::atomic<const char*> files_to_remove[kInterruptionFiles];
// The directory each name is relative to; set before its name.
std::atomic<int> directories_of_files[kInterruptionFiles];
const char* terminal_bytes = nullptr;
std::size_t terminal_length = 0;

static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void on_interruption(int signal_number) {
  const int saved_errno = errno;
  for (auto& slot : files_to_remove) {
    if (const char* path = slot.load()) {
      ::unlinkat(directories_of_files[&slot - files_to_remove].load(), path, 0);
    }
  }
  std::size_t done = 0;
  while (done < terminal_length) {
    const ssize_t put = ::write(STDOUT_FILENO, terminal_bytes + done, terminal_length - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  // The default outcome, once this handler returns and the signal, blocked
  // while it runs, is let through.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved_errno;
}

sigset_t interruption_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kInterruptions) sigaddset(&set, s);
  return set;
}

}  // namespace

void treat_write_limits_as_errors() {
  // Ignored, SIGXFSZ makes the write fail with EFBIG and SIGPIPE with EPIPE.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

Error change_directory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return Error::from_system_code(errno);
  return {};
}

void end_on_interruption(std::string_view to_terminal) {
  if (!to_terminal.empty()) {
    // Kept for the whole run, for the handler.
    char* bytes = new char[to_terminal.size()];
    std::memcpy(bytes, to_terminal.data(), to_terminal.size());
    terminal_bytes = bytes;
    terminal_length = to_terminal.size();
  }
  struct sigaction action {};
  action.sa_handler = on_interruption;
  action.sa_mask = interruption_set();
  for (const int s : kInterruptions) {
    struct sigaction before {};
    // A signal the program was started with ignored (nohup, a background
    // job) is the caller's choice and stays ignored.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

int remove_on_interruption(const std::string& path, Handle directory) {
  for (int i = 0; i < kInterruptionFiles; ++i) {
    if (files_to_remove[i].load() != nullptr) continue;
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    directories_of_files[i].store(directory.valid() ? static_cast<int>(directory.native())
                                                    : AT_FDCWD);
    files_to_remove[i].store(copy);
    return i;
  }
  return -1;
}

void forget_on_interruption(int ticket) {
  if (ticket < 0 || ticket >= kInterruptionFiles) return;
  delete[] files_to_remove[ticket].exchange(nullptr);
}

InterruptionsHeldOff::InterruptionsHeldOff(bool every_signal) {
  static_assert(sizeof(saved_) >= sizeof(sigset_t));
  sigset_t set = interruption_set();
  if (every_signal) sigfillset(&set);
  ::sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

InterruptionsHeldOff::~InterruptionsHeldOff() {
  ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

std::uint64_t process_number() { return static_cast<std::uint64_t>(::getpid()); }

CommandLineRules command_line_rules() { return {false, false, "\"man quillory\""}; }

}  // namespace quillory::platform
