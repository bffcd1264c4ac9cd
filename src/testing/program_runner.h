// Test support: a scratch directory and a way to run the real program in it
// as the board's maintenance script would, with its output captured.
// Header-only, for the test binary.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "testing/temp_dir.h"

namespace quillory::testing {

// The five lines of quillory.cfg, each ended by CR LF.
inline std::string configuration_text(std::string_view bbs_name, std::string_view sysop_name,
                                      std::string_view log_path, std::string_view ansi_path,
                                      std::string_view mono_path) {
  std::string text;
  for (std::string_view line : {bbs_name, sysop_name, log_path, ansi_path, mono_path}) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

// The words that start the program: the emulator's first (QUILLORY_EMULATOR,
// where the build's programs are for another processor), then the program.
inline std::vector<std::string> program_command(const std::string& binary = QUILLORY_BINARY) {
  std::vector<std::string> words;
#if defined(QUILLORY_EMULATOR)
  for (const char* word : {QUILLORY_EMULATOR}) words.emplace_back(word);
#endif
  words.push_back(binary);
  return words;
}

#ifndef _WIN32
// Replaces the calling process (a forked child) by the program with
// `arguments`, as program_command says; returns only when that fails.
inline void exec_program(const std::string& binary = QUILLORY_BINARY,
                         const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> words = program_command(binary);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
}
#endif

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // standard output (the final screen when not a terminal)
  std::string err;  // standard error
};

// Copies the bundled example board's configuration and log into `dir`.
inline void copy_example_board(const std::filesystem::path& dir) {
  const std::filesystem::path examples = build_tree_path(QUILLORY_SOURCE_DIR) / "examples";
  for (const char* name : {"quillory.cfg", "ACTIVITY.LOG"}) {
    std::filesystem::copy_file(examples / name, dir / name);
  }
}

#ifdef _WIN32

// One argument of a command line, written so that the C runtime's parser
// gives it back as it is: a word with a blank or a quote goes in quotes,
// where a quote is escaped and the backslashes before it (or before the
// closing quote) are doubled.
inline std::string quoted_word(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// Runs the program in `dir` with `arguments` as a scheduled task would:
// standard input is NUL, standard output and error are pipes whose bytes
// are collected. The Windows form has nothing that runs in the child before
// it starts; `in_child` must be empty (a test that needs it is a POSIX
// test).
// `output_closed`: the reading end of standard output is closed as soon as
// the program has started, as when the reader of a pipe has gone.
inline ProgramResult run_windows_command(const std::filesystem::path& dir,
                                         const std::string& program,
                                         const std::string& command_line, bool output_closed);

inline ProgramResult run_windows_program(const std::filesystem::path& dir,
                                         const std::vector<std::string>& arguments,
                                         const std::string& binary, bool output_closed) {
  const std::string program = native_path(binary);
  std::string command_line = "\"" + program + "\"";
  for (const std::string& argument : arguments) command_line += " " + quoted_word(argument);
  return run_windows_command(dir, program, command_line, output_closed);
}

// Runs `command_line` (UTF-8) as it is, `program` (empty: the command
// line's first word, looked for on the path) in `dir`, as
// run_windows_program does.
inline ProgramResult run_windows_command(const std::filesystem::path& dir,
                                         const std::string& program,
                                         const std::string& command_line, bool output_closed) {
  ProgramResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inheritable, 0) ||
      !::CreatePipe(&err_read, &err_write, &inheritable, 0)) {
    result.err = "run_program: CreatePipe failed";
    return result;
  }
  // Only the child's ends are inherited, so that the reads below end when
  // the child has gone.
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            OPEN_EXISTING, 0, nullptr);

  // The arguments are UTF-8 and go to the program as the system keeps a
  // command line, in UTF-16, as from any console or script.
  std::wstring wide_command(command_line.size() + 1, L'\0');
  wide_command.resize(static_cast<std::size_t>(
      ::MultiByteToWideChar(CP_UTF8, 0, command_line.data(), static_cast<int>(command_line.size()),
                            wide_command.data(), static_cast<int>(wide_command.size()))));
  const std::wstring wide_program = std::filesystem::path(program).wstring();
  const std::wstring directory = dir.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(program.empty() ? nullptr : wide_program.c_str(), wide_command.data(),
                       nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup, &process);
  const DWORD start_error = started ? 0 : ::GetLastError();
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  auto drain = [](HANDLE from, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
      into.append(buffer, got);
    ::CloseHandle(from);
  };
  if (!started) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    result.status = 127;
    // Wine now and then fails to start a process at all; the system's code
    // tells that apart from a wrong path.
    result.err = "run_program: cannot start " + program + " (system error " +
                 std::to_string(start_error) + ")";
    return result;
  }
  if (output_closed) {
    ::CloseHandle(out_read);
    out_read = nullptr;
  }
  // Both pipes are read at once, so that a full one cannot stall the child.
  std::thread err_reader(drain, err_read, std::ref(result.err));
  if (out_read) drain(out_read, result.out);
  err_reader.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

inline ProgramResult run_program_with(const std::filesystem::path& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::function<void()>& in_child = {},
                                      const std::string& binary = QUILLORY_BINARY) {
  if (in_child) {
    ProgramResult result;
    result.err = "run_program: a function to run in the child is POSIX only";
    return result;
  }
  return run_windows_program(dir, arguments, binary, false);
}

inline ProgramResult run_program_with_output_closed(const std::filesystem::path& dir) {
  return run_windows_program(dir, {}, QUILLORY_BINARY, true);
}

// The system's text for a Windows error code, as the program shows it: the
// text of FormatMessage without its line end and final period.
inline std::string system_reason(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string reason(text ? text : "", length);
  if (text) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

#else

// A run of the program that has been started and not yet waited for, with
// standard input from /dev/null and standard output and error captured in
// files of a scratch directory of their own (outside the board, which stays
// as the program leaves it).
//
// The test process must have no other thread when it forks: after a fork
// only the forking thread exists in the child, and a lock that another
// thread held (the emulator's own, under qemu) stays held there for good.
// So whatever a test does while the program runs (feed a FIFO, start a
// second run) it does from this thread, after start_program returns.
class StartedProgram {
 public:
  // Forks and execs the program in `dir` with `arguments`. `in_child` runs
  // in the child just before exec (to set a resource limit, for instance).
  StartedProgram(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                 const std::function<void()>& in_child = {},
                 const std::string& binary = QUILLORY_BINARY)
      : out_path_(captures_.path("stdout")), err_path_(captures_.path("stderr")) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (in_child) in_child();
      exec_program(binary, arguments);
      ::_exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  // A run that was never waited for is killed, so that no test leaves a
  // program behind it.
  ~StartedProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The process id of the program (of its emulator, where one runs it).
  pid_t pid() const { return pid_; }

  // Whether the program has ended; it stays to be waited for.
  bool ended() const {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  // Waits for the program to end and gives what it left.
  ProgramResult wait() {
    ProgramResult result;
    if (pid_ <= 0) return result;
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.out = read_file(out_path_);
    result.err = read_file(err_path_);
    return result;
  }

 private:
  const TempDir captures_;
  const std::string out_path_;
  const std::string err_path_;
  pid_t pid_ = -1;
};

// Runs the program in `dir` with `arguments` to its end, as StartedProgram
// starts it.
inline ProgramResult run_program_with(const std::filesystem::path& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::function<void()>& in_child = {},
                                      const std::string& binary = QUILLORY_BINARY) {
  return StartedProgram(dir, arguments, in_child, binary).wait();
}

// What a run on a pseudo-terminal left: its exit status (-1 when it did not
// exit), the signal that ended it (0 when none did) and every byte it wrote
// there.
struct TerminalRun {
  int status = -1;
  int signal = 0;
  std::string bytes;
};

// The terminal a run on a pseudo-terminal gets: its window, and its
// environment. TERM and NO_COLOR are the test's own choice, never those of
// whoever runs the suite: TERM is xterm and NO_COLOR unset unless `term`
// and `no_color` say otherwise (nullopt: not set at all).
struct TerminalSetting {
  unsigned short rows = 25;
  unsigned short columns = 80;
  std::optional<std::string> term = "xterm";
  std::optional<std::string> no_color;
};

// Runs the program in `dir` with `arguments` on a pseudo-terminal (its
// standard input, output and error) as `setting` says. `while_running`,
// when given, is called every few milliseconds with every byte the program
// has written there so far and the terminal's controlling side (to type
// on), until it ends; a run that has not ended after 20 seconds is killed.
inline TerminalRun run_on_terminal_as(
    const std::filesystem::path& dir, const std::vector<std::string>& arguments,
    const TerminalSetting& setting,
    const std::function<void(const std::string& bytes, int controller)>& while_running = {}) {
  int controller = -1;
  winsize size{};
  size.ws_row = setting.rows;
  size.ws_col = setting.columns;
  const pid_t pid = ::forkpty(&controller, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    // The tests look at the bytes the program wrote. When the interrupt
    // character is typed, the kernel sends the signal first, and only then
    // echoes "^C" and (without NOFLSH) empties the output not yet passed
    // on; on a loaded machine the program's handler may have written what
    // goes below the screen by then, which the echo would follow or the
    // flush drop (in CI an interrupted run's output once lacked that
    // ending, under an emulator). So the terminal echoes nothing and keeps
    // its output.
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) ::_exit(126);
    mode.c_lflag |= NOFLSH;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) ::_exit(126);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (setting.term ? ::setenv("TERM", setting.term->c_str(), 1) : ::unsetenv("TERM")) {
      ::_exit(126);
    }
    if (setting.no_color ? ::setenv("NO_COLOR", setting.no_color->c_str(), 1)
                         : ::unsetenv("NO_COLOR")) {
      ::_exit(126);
    }
    exec_program(QUILLORY_BINARY, arguments);
    ::_exit(127);
  }
  TerminalRun run;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end within 20 seconds";
      ::kill(pid, SIGKILL);
      break;
    }
    if (while_running) while_running(run.bytes, controller);
    pollfd readable{controller, POLLIN, 0};
    if (::poll(&readable, 1, 5) <= 0) continue;
    const ssize_t got = ::read(controller, buffer, sizeof buffer);
    if (got > 0) {
      run.bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program has closed its side
    }
  }
  ::close(controller);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  return run;
}

// Runs the program in `dir` with `arguments` on a pseudo-terminal of 80 by
// 25 cells, as run_on_terminal_as does. When `interrupt_when` is given, it
// is asked every few milliseconds, and once it says so the terminal's
// interrupt character (Ctrl-C) is typed; a run that never gets there fails
// the test.
inline TerminalRun run_on_terminal(const std::filesystem::path& dir,
                                   const std::vector<std::string>& arguments,
                                   const std::function<bool()>& interrupt_when) {
  bool typed = false;
  TerminalRun run = run_on_terminal_as(dir, arguments, {}, [&](const std::string&, int controller) {
    if (interrupt_when && !typed && interrupt_when()) typed = ::write(controller, "\x03", 1) == 1;
  });
  if (interrupt_when) {
    EXPECT_TRUE(typed) << "the run never got to the moment of the interrupt";
  }
  return run;
}

// The same without an interrupt: the exit status and the bytes written.
inline std::pair<int, std::string> run_on_terminal(const std::filesystem::path& dir,
                                                   const std::vector<std::string>& arguments = {}) {
  TerminalRun run = run_on_terminal(dir, arguments, {});
  return {run.status, std::move(run.bytes)};
}

#endif

// Runs the program in `dir` without arguments, as run_program_with does.
inline ProgramResult run_program(const std::filesystem::path& dir,
                                 const std::function<void()>& in_child = {},
                                 const std::string& binary = QUILLORY_BINARY) {
  return run_program_with(dir, {}, in_child, binary);
}

// The system's reasons that the tests' expected messages name, as the
// program's failure lines give them: POSIX's texts, or the Windows texts of
// the codes the program meets in the same places.
enum class Reason {
  no_such_file,       // the file is missing
  no_such_directory,  // a directory on the way to it is missing
  is_a_directory,     // a directory stands where a file is wanted
  not_a_directory,    // a file stands where a directory is wanted
};

inline std::string reason_text(Reason reason) {
#ifdef _WIN32
  switch (reason) {
    case Reason::no_such_file:
      return system_reason(ERROR_FILE_NOT_FOUND);
    case Reason::no_such_directory:
      return system_reason(ERROR_PATH_NOT_FOUND);
    case Reason::is_a_directory:
      // The system has no code of its own for this; the program names it.
      return platform::error_text(platform::Error::of(platform::ErrorKind::is_directory));
    case Reason::not_a_directory:
      return system_reason(ERROR_DIRECTORY);
  }
#else
  switch (reason) {
    case Reason::no_such_file:
    case Reason::no_such_directory:
      return "No such file or directory";
    case Reason::is_a_directory:
      return "Is a directory";
    case Reason::not_a_directory:
      return "Not a directory";
  }
#endif
  return {};
}

// The names of the entries of a directory, sorted.
inline std::vector<std::string> directory_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quillory::testing
