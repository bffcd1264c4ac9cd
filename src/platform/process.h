// The process as a whole: how it answers the system's signals, and what
// tells it apart from other processes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace quillory::platform {

// From now on a write beyond the file-size limit, or to a pipe or terminal
// that nobody reads any more, fails with an Error instead of ending the
// process.
void treat_write_limits_as_errors();

// Makes `path` the current directory, so that every relative path the
// program opens is taken from there. On failure the current directory is
// unchanged.
Error change_directory(const std::string& path);

// A number that no other process running now has.
std::uint64_t process_number();

}  // namespace quillory::platform
