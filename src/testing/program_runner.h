// Test support: a scratch directory and a way to run the real program in it
// as the board's maintenance script would, with its output captured.
// Header-only, for the test binary.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // standard output (the final screen when not a terminal)
  std::string err;  // standard error
};

// Copies the bundled example board's configuration and log into `dir`.
inline void copy_example_board(const std::filesystem::path& dir) {
  const std::filesystem::path examples = std::filesystem::path(QUILLORY_SOURCE_DIR) / "examples";
  for (const char* name : {"quillory.cfg", "ACTIVITY.LOG"}) {
    std::filesystem::copy_file(examples / name, dir / name);
  }
}

// Runs the program in `dir` with `arguments`, standard input closed-ish
// (/dev/null) and standard output and error captured in files of a scratch
// directory of their own. `in_child` runs in the child just
// before exec (to set a resource limit, for instance).
inline ProgramResult run_program_with(const std::filesystem::path& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::function<void()>& in_child = {},
                                      const std::string& binary = QUILLORY_BINARY) {
  // Captured outside `dir`, which stays as the program leaves it.
  const TempDir captures;
  const std::string out_path = captures.path("stdout");
  const std::string err_path = captures.path("stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (in_child) in_child();
    exec_program(binary, arguments);
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ProgramResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// Runs the program in `dir` without arguments, as run_program_with does.
inline ProgramResult run_program(const std::filesystem::path& dir,
                                 const std::function<void()>& in_child = {},
                                 const std::string& binary = QUILLORY_BINARY) {
  return run_program_with(dir, {}, in_child, binary);
}

// Runs the program in `dir` with `arguments` on a pseudo-terminal of 80 by
// 25 cells (its standard input, output and error) and gives back every byte
// it wrote there, with its exit status.
inline std::pair<int, std::string> run_on_terminal(const std::filesystem::path& dir,
                                                   const std::vector<std::string>& arguments = {}) {
  int controller = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = ::forkpty(&controller, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return {-1, ""};
  }
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    exec_program(QUILLORY_BINARY, arguments);
    ::_exit(127);
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    pollfd ready{controller, POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) {
      ADD_FAILURE() << "the program wrote nothing for 20 seconds";
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = ::read(controller, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program has closed its side
    }
  }
  ::close(controller);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, bytes};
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
