// The name extraction: finds the downloaded file's name in a download item
// by its place after a ":" and by the dots around it.
//
// The item's first 50 bytes are copied into the run's 50 one-byte cells,
// which are never cleared, so cells beyond a short item keep what earlier,
// longer download items left there (0x00 at the start of the run). Each ":"
// in cells 1 to 50 opens a window on the 14 cells after it; the windows
// gather the bytes they pass into the name accumulator and count the dots
// they meet, all windows of one item sharing one count. A dot that brings
// the count to the limit of its offset (3 for offsets 1 to 6, 2 for 7 to
// 14) stops the scan, and the gathered text, without leading and trailing
// blanks, is the name. A window stops at cell 50.
#pragma once

#include <optional>
#include <string_view>

#include "records/text.h"
#include "scan/item_cells.h"
#include "scan/log_item.h"

namespace quillory {

// What the extraction keeps from one download item to the next in a scan.
struct ExtractionState {
  // The 50 one-character cells.
  ItemCells item_chars;
  Text name_accumulator;
  // Set by each extraction: whether the name is not empty and the 16 bytes
  // from its first may be read (a short name is then read as one register).
  bool name_padded = false;

  // The usual download item's name is found from its own bytes, so the
  // cells need its bytes only when an item after it is taken the general
  // way. Until then they are owed: the last usual item's bytes (64
  // readable) and how many cells they take. One that takes as many cells
  // as the one owed before it, or more, covers it: in a usual log the cells
  // are written about once a clean stretch, not once an item.
  const char* owed_bytes = nullptr;
  std::size_t owed_cells = 0;
  // The cells take the bytes they are owed. Called before the owed bytes
  // may go (the log's buffer moves on) and before the cells are read.
  void settle() {
    if (owed_bytes == nullptr) return;
    item_chars.overwrite(owed_bytes, owed_cells);
    owed_bytes = nullptr;
  }
};

// Runs the extraction on `item` against state.item_chars, leaving the
// gathered text in state.name_accumulator (the caller empties it) unless
// the first window that gathers anything stops the scan. Returns the name
// to record, or nothing when no dot stopped the scan. The name is a view
// into the accumulator, the cells or the item, valid until the next call
// or the next read of the log.
std::optional<std::string_view> extract_download_name(ExtractionState& state, const LogItem& item);

// The same for the usual download item, given as its `length` bytes at
// `item` (64 of them readable): one that begins with the download marker,
// whose first window lies within it and stops, with a name that is not
// empty. Returns that name (16 bytes from its first readable), or nothing
// when the item is not such a one, and the cells are then as they were, so
// that extract_download_name() may take the item next. The cells are owed
// the item's bytes (see ExtractionState): they must stay readable until
// state.settle() or the next extraction.
std::optional<std::string_view> extract_usual_download_name(ExtractionState& state,
                                                            const char* item, std::size_t length);

}  // namespace quillory
