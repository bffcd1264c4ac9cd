// The process as a whole: how it answers the system's signals, and what
// tells it apart from other processes.
#pragma once

#include <cstdint>

namespace quillory::platform {

// From now on a write beyond the file-size limit, or to a pipe or terminal
// that nobody reads any more, fails with an Error instead of ending the
// process.
void treat_write_limits_as_errors();

// A number that no other process running now has.
std::uint64_t process_number();

}  // namespace quillory::platform
