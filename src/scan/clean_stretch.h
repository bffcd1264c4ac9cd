// The fast way through the common part of a log. Most of a log's items hold
// no marker (logons, messages read, baud rates), and of those the scan needs
// to know only that they were there. In a stretch of bytes that holds no
// double quote, no 0x00 and no LF but the one right after a CR, the item
// reader's rules come down to this: every item is unquoted, ends at the
// next comma or CR (a CR with its LF is one end) and loses no byte inside
// it. An item there holds a marker exactly when the marker's bytes stand
// between its ends (trimming cannot cut into a marker, which begins and ends
// with a letter or ":"). So a clean stretch is read by finding where the
// markers stand, and only the items around them are formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillory {

// An item of a clean stretch that holds a marker: its trimmed text as
// offsets into the stretch's bytes.
struct MarkedItem {
  std::uint32_t begin;
  std::uint32_t length;
  bool logoff;    // holds "logged off at"
  bool download;  // holds "Downloaded file:"
};

// The register widths the stretch's index is compiled for, each in its own
// translation unit (scan/stretch_kernel.h): the processor's widest is
// chosen once, when a CleanStretch is made.
enum class StretchKernel { plain, sse2, avx2, neon };

class CleanStretch {
 public:
  // With the widest kernel the processor has (AVX2 only while
  // wide_registers()).
  CleanStretch();
  // With `kernel`, which must be available().
  explicit CleanStretch(StretchKernel kernel);
  // Whether this build has `kernel` and the processor can run it.
  static bool available(StretchKernel kernel);

  // Finds the clean stretch at the start of `bytes`, which must begin at
  // the start of an item and be at most 4 GiB long: the whole items before
  // the first byte that ends the stretch and before the last item end
  // whose meaning the bytes settle (a CR as their last byte might still be
  // followed by an LF). Consumes nothing.
  void find(std::string_view bytes);

  // How many bytes the stretch's items take, their ends included; 0 when
  // the first item of `bytes` is not one of them.
  std::size_t size() const { return size_; }
  // The stretch's items that hold a marker, in order.
  const std::vector<MarkedItem>& marked() const { return marked_; }
  // Whether the stretch's last item holds no marker.
  bool ends_unmarked() const { return ends_unmarked_; }

  // The index of the stretch, 64 bytes a block (for the .cpp's helpers).
  struct Block {
    std::uint64_t ends;        // bit i: byte i of the block is a comma or CR
    std::uint64_t candidates;  // bit i: a marker may begin at byte i
  };

 private:
  using IndexBlocks = std::size_t (*)(const char* p, std::size_t n, Block* blocks,
                                      std::size_t count);
  static IndexBlocks index_of(StretchKernel kernel);
  IndexBlocks index_blocks_;
  std::vector<Block> blocks_;  // the block before the first, then the stretch's
  std::vector<MarkedItem> marked_;
  std::size_t size_ = 0;
  bool ends_unmarked_ = false;
};

}  // namespace quillory
