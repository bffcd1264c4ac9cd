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
  // `what` says what failed ("cannot open for reading"), `path` names the
  // file (may be empty), `error` is the system's reason (none when the cause
  // is not a system call; then `detail`, if any, is the reason shown).
  Failure(std::string what, std::string path, platform::Error error, std::string detail = {});

  const std::string& path() const { return path_; }
  platform::Error error() const { return error_; }

 private:
  std::string path_;
  platform::Error error_;
};

// Builds the message "<what> <path>: <reason>" used by Failure.
std::string describe_failure(std::string_view what, std::string_view path, platform::Error error,
                             std::string_view detail);

}  // namespace quillory
