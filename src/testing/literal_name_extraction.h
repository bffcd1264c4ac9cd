// Test support: the name extraction done the plain way, cell by cell, as
// scan/name_extraction.h states it: its own 50 cells, which keep what
// earlier items left beyond a shorter one; a window of 14 cells after every
// ":", gathering the first 13; one count of dots for all windows of an item,
// which stops at the limit of the dot's offset (3 for 1 to 6, 2 after); a
// window stopping at cell 50. The scan's extraction, which works from the
// cells' index of ":" and ".", is tested and fuzzed against it. Header-only,
// shared by the tests and the fuzz targets.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::literal {

class NameExtraction {
 public:
  static constexpr int kCells = 50;

  NameExtraction() { cells_.fill('\0'); }

  // The next download item of the run (its first 50 bytes are used).
  // Returns the name, or nothing when no dot stopped the
  // scan; `gathered` receives what the windows gathered.
  std::optional<std::string> extract(std::string_view item, std::string& gathered) {
    const std::size_t n = std::min<std::size_t>(item.size(), kCells);
    for (std::size_t p = 1; p <= n; ++p) cells_[p] = item[p - 1];
    int dots = 0;
    gathered.clear();
    for (int i = 1; i <= kCells; ++i) {
      if (cells_[static_cast<std::size_t>(i)] != ':') continue;
      for (int k = 1; k <= 14; ++k) {
        if (i + k > kCells) break;
        const char c = cells_[static_cast<std::size_t>(i + k)];
        if (c == '.') {
          ++dots;
          const int limit = k <= 6 ? 3 : 2;
          if (dots == limit) {
            std::size_t first = 0, last = gathered.size();
            while (first < last && gathered[first] == ' ') ++first;
            while (last > first && gathered[last - 1] == ' ') --last;
            return gathered.substr(first, last - first);
          }
        }
        if (k <= 13) gathered += c;
      }
    }
    return std::nullopt;
  }

  // Every byte value that some cell holds.
  std::bitset<256> bytes_in_cells() const {
    std::bitset<256> present;
    for (std::size_t p = 1; p <= kCells; ++p) present.set(static_cast<unsigned char>(cells_[p]));
    return present;
  }

 private:
  std::array<char, kCells + 1> cells_;
};

}  // namespace quillory::literal
