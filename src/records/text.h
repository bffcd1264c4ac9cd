// Text operations on byte strings. A text is any sequence of bytes 0x00 to
// 0xFF; equality is by length and bytes. Positions count from 1. A negative
// count or a start below 1 is a failure, as the stages never ask for one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillory {

using Text = std::string;

// Position of the first occurrence of `sought` in `searched`, or 0 (also for
// an empty `searched`).
std::size_t find_text(std::string_view searched, std::string_view sought);
std::string_view left_text(std::string_view s, long count);
std::string_view right_text(std::string_view s, long count);
std::string_view mid_text(std::string_view s, long start, long count);
// Remove blanks (0x20 only) at the start or the end; TABs and 0x00 stay.
std::string_view trim_left(std::string_view s);
std::string_view trim_right(std::string_view s);
Text char_text(int code);

}  // namespace quillory
