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

#include "scan/log_item.h"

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
  // followed by an LF). Consumes nothing. Each of the stretch's items that
  // holds a marker is handed to `visit` (a MarkedItem), in order, as the
  // walk over the index comes to it: handling the items as they come keeps
  // the walk and the item's steps interleaved.
  template <class Visit>
  void find(std::string_view bytes, Visit&& visit);
  // The same, the marked items kept in marked().
  void find(std::string_view bytes);

  // How many bytes the stretch's items take, their ends included; 0 when
  // the first item of `bytes` is not one of them.
  std::size_t size() const { return size_; }
  // The stretch's items that hold a marker, in order (after find(bytes)).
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
  // Indexes `bytes` for the walk; returns the walk's limit (the first byte
  // past the stretch's possible items), or 0 for empty bytes.
  std::size_t index(std::string_view bytes);
  // After the walk: the stretch's size from the last item end before
  // `limit`, and whether that end was a marked item's.
  void settle(const char* p, std::size_t limit, std::ptrdiff_t last_marked_end);
  IndexBlocks index_blocks_;
  std::vector<Block> blocks_;  // the block before the first, then the stretch's
  std::vector<MarkedItem> marked_;
  std::size_t size_ = 0;
  bool ends_unmarked_ = false;
};

namespace clean_stretch_detail {

constexpr std::size_t kBlock = 64;

// The walk over the index needs no bounds checks: the block before the
// stretch's first holds an item end at position -1, and the block that
// holds the walk's limit has the limit's bit set in both fields and none
// after it.

// The first position at or after `from` whose bit is set in `field`.
template <std::uint64_t CleanStretch::Block::*field>
std::size_t next_bit(const CleanStretch::Block* blocks, std::size_t from) {
  std::size_t b = from / kBlock;
  std::uint64_t bits = blocks[b].*field & (~std::uint64_t{0} << (from % kBlock));
  while (bits == 0) bits = blocks[++b].*field;
  return b * kBlock + static_cast<std::size_t>(__builtin_ctzll(bits));
}

// The last item end before `before`, or -1.
inline std::ptrdiff_t previous_end(const CleanStretch::Block* blocks, std::size_t before) {
  if (before == 0) return -1;
  auto b = static_cast<std::ptrdiff_t>((before - 1) / kBlock);
  const std::size_t below = before - static_cast<std::size_t>(b) * kBlock;  // 1 to 64
  std::uint64_t bits = blocks[b].ends & (~std::uint64_t{0} >> (kBlock - below));
  while (bits == 0) bits = blocks[--b].ends;
  return b * static_cast<std::ptrdiff_t>(kBlock) + 63 - __builtin_clzll(bits);
}

// The position just after the item end at `end` (a CR with its LF is one).
inline std::size_t after_end(const char* p, std::size_t end) {
  return end + 1 + (p[end] == '\r' && p[end + 1] == '\n' ? 1 : 0);
}

}  // namespace clean_stretch_detail

template <class Visit>
void CleanStretch::find(std::string_view bytes, Visit&& visit) {
  using namespace clean_stretch_detail;
  const std::size_t limit = index(bytes);
  if (bytes.empty()) return;
  const char* const p = bytes.data();
  const Block* const blocks = blocks_.data() + 1;

  // The candidates are taken from the index in order, one block's bits at a
  // time (the limit's bit ends them).
  std::size_t block = 0;
  std::uint64_t candidates = blocks[0].candidates;
  auto next_candidate = [&] {
    while (candidates == 0) candidates = blocks[++block].candidates;
    const std::size_t c = block * kBlock + static_cast<std::size_t>(__builtin_ctzll(candidates));
    candidates &= candidates - 1;
    return c;
  };

  std::ptrdiff_t last_marked_end = -1;
  std::size_t c = next_candidate();
  while (c < limit) {
    const std::size_t end = next_bit<&Block::ends>(blocks, c);
    if (end >= limit) break;           // the item is not whole in the stretch
    const std::size_t item_start = c;  // the item's first candidate
    bool logoff = false, download = false;
    do {
      if (p[c] == kDownloadMarker.front()) {
        download = download || marker_at<kDownloadMarker>(p + c, end - c);
      } else {
        logoff = logoff || marker_at<kLogoffMarker>(p + c, end - c);
      }
      c = next_candidate();
    } while (c < end);
    if (!logoff && !download) continue;
    // An item that begins with its marker on a line of its own (every
    // download item of a usual log) begins right after a CR LF; others are
    // found from the last end before them.
    std::size_t first = item_start;
    if (first < 2 || p[first - 1] != '\n' || p[first - 2] != '\r') {
      const std::ptrdiff_t end_before = previous_end(blocks, end);
      first = end_before < 0 ? 0 : after_end(p, static_cast<std::size_t>(end_before));
      while (first < end && (p[first] == ' ' || p[first] == '\t')) ++first;
    }
    std::size_t last = end;
    while (last > first && p[last - 1] == ' ') --last;
    visit(MarkedItem{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first),
                     logoff, download});
    last_marked_end = static_cast<std::ptrdiff_t>(end);
  }
  settle(p, limit, last_marked_end);
}

}  // namespace quillory
