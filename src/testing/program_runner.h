// Test support: a scratch directory and a way to run the real program in it
// as the board's maintenance script would, with its output captured.
// Header-only, for the test binary.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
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

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // standard output (the final screen when not a terminal)
  std::string err;  // standard error
};

// Runs the program in `dir` with standard input closed-ish (/dev/null) and
// standard output and error captured in files. `in_child` runs in the child
// just before exec (to set a resource limit, for instance).
// Copies the bundled example board's configuration and log into `dir`.
inline void copy_example_board(const std::filesystem::path& dir) {
  const std::filesystem::path examples = std::filesystem::path(QUILLORY_SOURCE_DIR) / "examples";
  for (const char* name : {"quillory.cfg", "ACTIVITY.LOG"}) {
    std::filesystem::copy_file(examples / name, dir / name);
  }
}

// The captured output goes to files in `capture_dir`, `dir` itself unless
// given (a run started while another runs in `dir` needs its own).
inline ProgramResult run_program(const std::filesystem::path& dir,
                                 const std::function<void()>& in_child = {},
                                 const std::string& binary = QUILLORY_BINARY,
                                 const std::filesystem::path& capture_dir = {}) {
  const std::filesystem::path capture = capture_dir.empty() ? dir : capture_dir;
  const std::string out_path = (capture / ".stdout").string();
  const std::string err_path = (capture / ".stderr").string();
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
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ProgramResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return result;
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
