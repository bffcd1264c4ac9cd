// A fixed-width text field: always exactly N bytes. Assignment cuts a longer
// text to its first N bytes and pads a shorter one with blanks. A field that
// was never assigned holds N bytes 0x00, not blanks; the ranking relies on
// that, because the item reader drops those bytes when they are read back.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quillory {

template <std::size_t N>
class FixedField {
 public:
  FixedField() { bytes_.fill('\0'); }

  void assign(std::string_view text) {
    const std::size_t kept = std::min(text.size(), N);
    std::copy_n(text.data(), kept, bytes_.data());
    std::fill(bytes_.begin() + kept, bytes_.end(), ' ');
  }

  // All N bytes, trailing blanks and 0x00 bytes included.
  std::string_view text() const { return std::string_view(bytes_.data(), N); }

  friend void swap_fields(FixedField& a, FixedField& b) { a.bytes_.swap(b.bytes_); }
  friend bool operator==(const FixedField&, const FixedField&) = default;

 private:
  std::array<char, N> bytes_;
};

}  // namespace quillory
