// Test support: the plain form of a log's line-end figures, byte by byte
// over the whole data, which the scan's count (each clean stretch's CRs from
// its index, the other bytes counted by the channel) must equal.
// Header-only.
#pragma once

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

}  // namespace quillory::literal
