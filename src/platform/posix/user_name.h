// The name of a user of this system, for the lines that say who owns a
// file the program will not touch.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillory::platform {

// The login name of `uid`; empty when the system knows none.
std::string user_name(uid_t uid);

}  // namespace quillory::platform
