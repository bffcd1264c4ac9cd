// Test support: the plain form of a log's line-end figures, byte by byte
// over the whole data, which the scan's count (the bytes the item reader
// takes counted by the channel as they go, the clean stretches' CRs only
// where they matter, by a second read of the file) must equal.
// Header-only.
#pragma once

#include <algorithm>
#include <string_view>

#include "records/channel.h"

namespace quillory::literal {

// The line ends of `bytes` up to their first 0x1A.
inline LineEnds line_ends_of(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfDataMark));
  LineEnds ends;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') ++ends.carriage_returns;
    if (bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r')) continue;
    ++ends.loose_line_feeds;
    if (i + 1 < bytes.size() && bytes[i + 1] != '\r' && bytes[i + 1] != '\n') {
      ++ends.line_feeds_alone;
    }
  }
  return ends;
}

// The same as a run counts them, where every CR is not asked for: the CRs
// only until they outnumber the LFs alone.
inline LineEnds line_ends_to_compare(std::string_view bytes) {
  LineEnds ends = line_ends_of(bytes);
  ends.carriage_returns = std::min(ends.carriage_returns, ends.line_feeds_alone + 1);
  return ends;
}

}  // namespace quillory::literal
