// The one error type of the program. Every failure that ends a run is thrown
// as a Failure from where it happens and caught once, by the run sequence,
// which prints its message and exits with status 1. Unwinding closes every
// open file with what was written to it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quillory {

class Failure : public std::runtime_error {
 public:
  // A failure on a file. `what` says what failed, with "{}" where the file's
  // path goes ("cannot open {} for reading"); without "{}" the path follows
  // it ("cannot write"). `path` names the file and is shown in double quotes,
  // so that an empty path and blanks at its ends can be seen. `error` is the
  // system's reason (none when the cause is not a system call; then `detail`, if
  // any, is the reason shown).
  Failure(std::string what, std::string path, platform::Error error, std::string detail = {});
  // A failure that concerns no file: its message is `what` and the reason.
  Failure(std::string what, platform::Error error, std::string detail = {});

  // A failure whose whole message is `message`, for a cause that is no
  // operation on one file ("the ANSI bulletin "X" is the log"); `path` is
  // the file it is about, if any.
  static Failure stated(std::string message, std::string path = {});

  const std::string& path() const { return path_; }
  platform::Error error() const { return error_; }

 private:
  struct Stated {};
  Failure(Stated, std::string message, std::string path);

  std::string path_;
  platform::Error error_;
};

// What the run is doing, as a fixed text that outlives it ("scanning the
// log"): a failure for want of memory names it in its line, which cannot
// be built then. The run sequence and the check set it as each stage
// starts; it is null before the first.
void set_doing(const char* doing);
const char* doing_now();

// `value` as every message shows a value it names (a path, a link target,
// an attribute name, a -C argument, an option, a user name), so that nothing
// of it can steer the terminal or the mail that shows it: bytes 0x00 to 0x1F
// and 0x7F, and bytes 0x80 to 0x9F that are no part of a valid UTF-8
// character, are written \xHH; the C1 controls U+0080 to U+009F in UTF-8 are
// written \u00HH (capital hex digits). Every other byte stays as it is (a
// backslash too, as Windows paths are full of them). A value longer than
// kLongestShownValue bytes as written is shown as its first and last
// kShownValueEnd bytes around "...[N bytes]...", N the bytes left out, cut
// only between characters and escapes, so that a huge path still gives a
// line a mail can carry.
std::string escaped_path(std::string_view value);

inline constexpr std::size_t kLongestShownValue = 512;
inline constexpr std::size_t kShownValueEnd = 240;

// `line` with the same escapes, whatever its length: what the program
// writes to standard error goes through it, so that a value a message
// builder forgot to quote still reaches no terminal raw. The values it
// holds were escaped already, and escaping them again changes nothing.
std::string escaped_line(std::string_view line);

// `value` escaped as above, in double quotes, as every message shows a
// value (so that an empty one and blanks at its ends can be seen).
std::string quoted_path(std::string_view value);

// Builds the message of a failure on a file, "<what> "<path>": <reason>",
// the quoted path put where `what` says "{}" or else after it.
std::string describe_failure(std::string_view what, std::string_view path, platform::Error error,
                             std::string_view detail);

}  // namespace quillory
