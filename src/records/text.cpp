/*
 * Searches and slices byte strings with positions counted from 1, where 0 means not found.
 * Arguments outside a function's range throw Failure; counts past the end are cut to what is
 * there.
 */
#include "records/text.h"

#include "records/failure.h"

namespace quillory {
namespace {

void require(bool ok, const char* operation) {
  if (!ok) throw Failure(operation, platform::Error{}, "argument out of range");
}

}  // namespace

// An empty searched text gives 0 even for an empty sought one, which find would place at 1.
std::size_t find_text(std::string_view searched, std::string_view sought) {
  if (searched.empty()) return 0;
  const std::size_t at = searched.find(sought);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view left_text(std::string_view s, long count) {
  require(count >= 0, "left_text");
  return s.substr(0, static_cast<std::size_t>(count));
}

std::string_view right_text(std::string_view s, long count) {
  require(count >= 0, "right_text");
  const auto k = static_cast<std::size_t>(count);
  // Testing k first keeps s.size() - k from wrapping below zero.
  return k >= s.size() ? s : s.substr(s.size() - k);
}

std::string_view mid_text(std::string_view s, long start, long count) {
  require(start >= 1 && count >= 0, "mid_text");
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= s.size()) return {};
  return s.substr(from, static_cast<std::size_t>(count));
}

Text char_text(int code) {
  require(code >= 0 && code <= 255, "char_text");
  return Text(1, static_cast<char>(code));
}

}  // namespace quillory
