/*
 * Translates between the program's error kinds and errno values, and turns an error into the
 * system's own words. Going from kind to code and back gives the same kind, except that other
 * returns as input_output.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace quillory::platform {

Error Error::of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::none:
      return Error();
    case ErrorKind::not_found:
      return from_system_code(ENOENT);
    case ErrorKind::already_exists:
      return from_system_code(EEXIST);
    case ErrorKind::is_directory:
      return from_system_code(EISDIR);
    case ErrorKind::permission_denied:
      return from_system_code(EACCES);
    case ErrorKind::no_space:
      return from_system_code(ENOSPC);
    case ErrorKind::too_large:
      return from_system_code(EFBIG);
    case ErrorKind::too_many_links:
      return from_system_code(ELOOP);
    case ErrorKind::no_reader:
      return from_system_code(ENXIO);
    // Both leave the switch for EIO, so even a kind without a code of its own yields a real error,
    // not success.
    case ErrorKind::input_output:
    case ErrorKind::other:
      break;
  }
  return from_system_code(EIO);
}

ErrorKind Error::kind() const {
  switch (code_) {
    case 0:
      return ErrorKind::none;
    case ENOENT:
      return ErrorKind::not_found;
    case EEXIST:
      return ErrorKind::already_exists;
    case EISDIR:
      return ErrorKind::is_directory;
    // Two codes share this kind; of() picks EACCES, so an EPERM does not survive a trip through
    // its kind.
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case ENOSPC:
      return ErrorKind::no_space;
    case EFBIG:
      return ErrorKind::too_large;
    case ELOOP:
      return ErrorKind::too_many_links;
    case EIO:
      return ErrorKind::input_output;
    case ENXIO:
      return ErrorKind::no_reader;
    // Any unlisted code, ENOTDIR for instance, lands here.
    default:
      return ErrorKind::other;
  }
}

std::string error_text(Error error) {
  if (!error) return {};
  // Copied into a string at once, since a later strerror call may overwrite its buffer.
  return std::strerror(error.system_code());
}

}  // namespace quillory::platform
