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

// `path` with each byte 0x00 to 0x1F and 0x7F written as \xHH (two capital
// hex digits), so that a path or link target shown in a message cannot
// steer the terminal or the mail that shows it. Every other byte, the C1
// controls 0x80 to 0x9F included, stays as it is.
std::string escaped_path(std::string_view path);

// `path` escaped as above, in double quotes, as every message shows a path.
std::string quoted_path(std::string_view path);

// Builds the message of a failure on a file, "<what> "<path>": <reason>",
// the quoted path put where `what` says "{}" or else after it.
std::string describe_failure(std::string_view what, std::string_view path, platform::Error error,
                             std::string_view detail);

}  // namespace quillory
