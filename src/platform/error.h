// Why a system call failed, as a value the rest of the program can hold,
// compare and show without knowing which system it runs on. An Error is the
// system's own code (errno on POSIX) behind a few named kinds that the
// program acts on; error_text() gives the system's message for it.
#pragma once

#include <string>

namespace quillory::platform {

// The reasons the program tells apart; every other one is `other`.
enum class ErrorKind {
  none,
  not_found,          // no such file or directory
  already_exists,     // a file of that name exists
  is_directory,       // a directory where a file is wanted
  permission_denied,  // the system does not let this process do it
  no_space,           // the file system is full
  too_large,          // beyond the file-size limit
  too_many_links,     // symbolic links that never end in a file
  input_output,       // the device failed
  no_reader,          // a FIFO that nothing reads, or a socket: nothing takes a write
  other,
};

class Error {
 public:
  // No error.
  constexpr Error() = default;
  // The system's own code; 0 is no error.
  static constexpr Error from_system_code(int code) {
    Error error;
    error.code_ = code;
    return error;
  }
  // The system's code for a named kind (not `other`; `none` is no error).
  static Error of(ErrorKind kind);

  constexpr explicit operator bool() const { return code_ != 0; }
  constexpr int system_code() const { return code_; }
  ErrorKind kind() const;
  bool is(ErrorKind kind) const { return this->kind() == kind; }

  friend constexpr bool operator==(Error, Error) = default;

 private:
  int code_ = 0;
};

// The system's message for `error` ("No such file or directory"); empty for
// no error.
std::string error_text(Error error);

}  // namespace quillory::platform
