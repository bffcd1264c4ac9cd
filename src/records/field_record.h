// Field records, the lines of the work files, and the reads that take
// values back. (The bulletins' lines are made by the bulletin writers.)
//
// A field record is one or two items, separated by one comma and ended by
// CR LF. A text item is written as a double quote, the text's bytes exactly
// as they are, and a double quote; there is no escape, so a text holding a
// double quote does not read back as one item. A number item is written as
// number_text.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "records/channel.h"
#include "records/fixed_field.h"
#include "records/item_reader.h"
#include "records/number_text.h"
#include "records/text.h"

namespace quillory {

// Appends the bytes of a field record to `out` (for writers that build a
// file's bytes in memory).
void append_field_record(std::string& out, std::string_view text);
void append_field_record(std::string& out, std::string_view text, float number);

namespace field_record_detail {

// Copies n bytes, at most 16, without a call: as two words that overlap
// (or bytes, under 4). Reads and writes nothing beyond the n bytes.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    char first[8], last[8];
    std::memcpy(first, from, 8);
    std::memcpy(last, from + n - 8, 8);
    std::memcpy(to, first, 8);
    std::memcpy(to + n - 8, last, 8);
  } else if (n >= 4) {
    char first[4], last[4];
    std::memcpy(first, from, 4);
    std::memcpy(last, from + n - 4, 4);
    std::memcpy(to, first, 4);
    std::memcpy(to + n - 4, last, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Any other text record, piece by piece through the buffer.
void write_text_record(File& file, std::string_view text);

}  // namespace field_record_detail

// Called for every download the scan records, so the usual record (a
// short text, room for it in the buffer) goes there in one piece, inline.
inline void write_field_record(File& file, std::string_view text) {
  const std::size_t n = text.size();
  char* const out = n <= 16 ? file.room_for(n + 4) : nullptr;
  if (!out) {
    field_record_detail::write_text_record(file, text);
    return;
  }
  out[0] = '"';
  field_record_detail::copy_short(out + 1, text.data(), n);
  std::memcpy(out + 1 + n, "\"\r\n", 3);
  file.wrote(n + 4);
}
// The record of a text of at most 16 bytes, with 16 bytes from its first
// readable, put at `out`, which has room for 20 bytes: the text is copied
// as 16 bytes, whatever its length, so that nothing branches on it.
// Returns the record's size.
inline std::size_t put_padded_field_record(char* out, std::string_view text) {
  const std::size_t n = text.size();
  out[0] = '"';
  std::memcpy(out + 1, text.data(), 16);
  std::memcpy(out + 1 + n, "\"\r\n", 3);
  return n + 4;
}
void write_field_record(File& file, std::string_view text, float number);

// Sinks for read_item that collect a text or a number.
class TextSink {
 public:
  explicit TextSink(Text& out) : out_(out) { out_.clear(); }
  void begin(bool quoted) { quoted_ = quoted; }
  void take(std::string_view bytes) { out_.append(bytes); }
  // Applies the trimming of unquoted items; call once the item is read.
  void finish();

 private:
  Text& out_;
  bool quoted_ = false;
};

// Reads the next item of a reading channel. The data ending before the
// item (or only blanks remaining) is a failure.
Text read_text_item(File& file);
float read_number_item(File& file);
template <std::size_t N>
void read_text_item(File& file, FixedField<N>& field) {
  field.assign(read_text_item(file));
}

// The same on bytes in memory; `name` names them in a failure.
Text read_text_item(MemorySource& in, std::string_view name);
float read_number_item(MemorySource& in, std::string_view name);

// Reads the rest of the current line: every byte up to a CR (an LF right
// after it is consumed); 0x00 bytes are dropped; an LF stays in the line,
// and so does a CR that follows an LF or a run of LFs directly. The end of
// the data ends the line; the data having ended before it is a failure.
Text read_line(File& file);
// The same on bytes in memory; `name` names them in a failure.
Text read_line(MemorySource& in, std::string_view name);

}  // namespace quillory
