// The name extraction's 50 cells: one byte each, 0x00 at the start of the
// run and never cleared, so that cells beyond a short download item keep
// what earlier, longer items left there. The cells keep an index of where
// they hold ":" and ".", the only bytes the extraction looks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillory {

class ItemCells {
 public:
  static constexpr int kCount = 50;
  // How many bytes overwrite() may read from its source.
  static constexpr std::size_t kSourceRead = 64;

  // The byte in cell p, 1 to 50.
  char cell(int p) const { return cells_[static_cast<std::size_t>(p)]; }
  // Cells p to 50 (for gathering), contiguous.
  const char* from(int p) const { return cells_.data() + p; }
  // Bit p set for every cell p that holds ":" or ".".
  std::uint64_t colons() const { return colons_; }
  std::uint64_t dots() const { return dots_; }

  // Cells 1 to n (n at most 50) take the n bytes at `source`, which must be
  // readable for kSourceRead bytes.
  void overwrite(const char* source, std::size_t n);

 private:
  // cells_[1] to cells_[50]; the rest is room for whole-block stores and
  // holds nothing a reader sees.
  std::array<char, 80> cells_{};
  std::uint64_t colons_ = 0;
  std::uint64_t dots_ = 0;
};

}  // namespace quillory
