// The process as a whole: how it answers the system's signals, and what
// tells it apart from other processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace quillory::platform {

// From now on a write beyond the file-size limit, or to a pipe or terminal
// that nobody reads any more, fails with an Error instead of ending the
// process.
void treat_write_limits_as_errors();

// Makes `path` the current directory, so that every relative path the
// program opens is taken from there. On failure the current directory is
// unchanged.
Error change_directory(const std::string& path);

// From now on an interruption (on POSIX SIGINT, SIGTERM, SIGHUP and SIGQUIT; those
// that were ignored when the program started stay ignored; on Windows
// Ctrl-C, Ctrl-Break, the console's closing, logoff and shutdown) ends the
// process with the system's own outcome for it, so that a shell sees the
// signal (on Windows the status of a program that Ctrl-C ended,
// STATUS_CONTROL_C_EXIT), but only after removing every file that
// remove_on_interruption names and writing `to_terminal` to standard
// output (empty: nothing), and on Windows putting the console back as
// restore_terminal does. What runs then is what a signal handler may run;
// it allocates nothing. (On Windows it runs on a thread of the system's,
// and the program's own thread may go on meanwhile.)
void end_on_interruption(std::string_view to_terminal);

// Names a file for an interruption to remove until forget_on_interruption
// is given the ticket returned: `path` relative to the open directory
// `directory` where one is given (POSIX; on Windows `path` is taken as it
// is). Up to kInterruptionFiles at once; beyond that the file is not named
// (ticket -1). Call it with interruptions held off (InterruptionsHeldOff)
// around creating the file, so that no interruption falls between the two.
inline constexpr int kInterruptionFiles = 6;
int remove_on_interruption(const std::string& path, Handle directory = {});
void forget_on_interruption(int ticket);

// While one lives, interruptions wait; they arrive when the last one goes.
// With `every_signal` (POSIX), so does every signal that the system lets a
// process hold (all of sigfillset's but SIGKILL and SIGSTOP), each then
// acting as the program's disposition for it says.
class InterruptionsHeldOff {
 public:
  explicit InterruptionsHeldOff(bool every_signal = false);
  ~InterruptionsHeldOff();
  InterruptionsHeldOff(const InterruptionsHeldOff&) = delete;
  InterruptionsHeldOff& operator=(const InterruptionsHeldOff&) = delete;

 private:
  alignas(16) unsigned char saved_[256];  // POSIX: the system's signal mask before
};

// A number that no other process running now has.
std::uint64_t process_number();

// How the system's programs take their command line, beyond what the
// options' own table says.
struct CommandLineRules {
  // "/?" and "-?" ask for the help, as with the system's own commands.
  bool question_mark_asks_for_help = false;
  // The C runtime reads a backslash before a double quote as a quote that
  // is part of the argument, so "C:\My BBS\" typed in a script arrives as
  // C:\My BBS" (with anything after it in the same argument).
  bool backslash_keeps_quote = false;
  // Where the help says the manual is.
  std::string_view manual;
};
CommandLineRules command_line_rules();

#ifdef _WIN32
// The command line as the system hands it to wmain (UTF-16), in UTF-8.
std::vector<std::string> arguments_in_utf8(int argc, const wchar_t* const* argv);
#endif

}  // namespace quillory::platform
