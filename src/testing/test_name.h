// Test support: readable names for the rows of a parameterised test. A
// name may hold only letters, digits and underscores, so a text becomes its
// words run together, each begun with a capital ("a few names" gives
// "AFewNames"), other bytes dropped, cut at a readable length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillory::testing {

inline std::string test_name(std::string_view text, std::size_t most = 48) {
  std::string name;
  bool word_start = true;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      word_start = true;
      continue;
    }
    if (name.size() == most) break;
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name.empty() ? "Blank" : name;
}

}  // namespace quillory::testing
