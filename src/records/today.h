// Today's date from the system clock, in local time.
#pragma once

#include <string>

namespace quillory {

// Today's date as MM-DD-YYYY, for instance 03-05-2001.
std::string today_text();

}  // namespace quillory
