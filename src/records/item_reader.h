// The item reader: how every text and number is read back from a file.
//
// An item is the next value in the byte stream, whatever line it stands on.
// Blanks before it are skipped. A text item that begins with a double quote
// is quoted: it takes every byte up to the next double quote (commas, blanks,
// CR and LF included) but drops 0x00 bytes; after the closing quote, blanks,
// then one comma or one CR (with an LF right after it) are consumed. Any
// other item runs to a comma (consumed), to a CR (consumed with an LF right
// after it) or to the end of the data; a number item also ends at a blank,
// after which the same consuming as after a closing quote follows. In an
// unquoted item 0x00 bytes are dropped, an LF is dropped from a text item
// and kept in a number item, and a CR that comes directly after an LF or a
// run of LFs is dropped and does not end the item. An unquoted text loses
// its leading blanks and TABs and its trailing blanks.
//
// The reader works on any Source that offers peek(), advance(), span() and
// consume() with the meaning File gives them, and hands the bytes it takes
// to a Sink: begin(quoted) once, then take(bytes) any number of times. The
// sink sees the bytes before trimming; it applies the trimming rule itself.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "records/channel.h"

namespace quillory {

enum class ItemKind { text, number };

namespace item_reader_detail {

// Bytes that interrupt a run of taken bytes in an unquoted item.
constexpr std::array<bool, 256> special_bytes(bool number) {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>(',')] = true;
  table[static_cast<unsigned char>('\r')] = true;
  table[static_cast<unsigned char>('\n')] = true;
  table[0] = true;
  if (number) table[static_cast<unsigned char>(' ')] = true;
  return table;
}
inline constexpr std::array<bool, 256> kTextSpecial = special_bytes(false);
inline constexpr std::array<bool, 256> kNumberSpecial = special_bytes(true);

// After a closing quote, or a blank that ended a number item: skip blanks;
// then a comma is consumed, or a CR together with an LF directly after it.
template <class Source>
void finish_item(Source& in) {
  int b;
  while ((b = in.peek()) == ' ') in.advance();
  if (b == ',') {
    in.advance();
  } else if (b == '\r') {
    in.advance();
    if (in.peek() == '\n') in.advance();
  }
}

}  // namespace item_reader_detail

// Reads one item. Returns false, consuming only blanks, when the data end
// before any byte other than a blank (the caller turns that into a failure).
template <class Source, class Sink>
bool read_item(Source& in, ItemKind kind, Sink& sink) {
  namespace d = item_reader_detail;
  int first;
  while ((first = in.peek()) == ' ') in.advance();
  if (first == kEnd) return false;

  if (kind == ItemKind::text && first == '"') {
    in.advance();
    sink.begin(true);
    for (;;) {
      const std::string_view bytes = in.span();
      if (bytes.empty()) return true;  // the data ended first
      std::size_t i = 0;
      while (i < bytes.size() && bytes[i] != '"' && bytes[i] != '\0') ++i;
      if (i > 0) sink.take(bytes.substr(0, i));
      if (i == bytes.size()) {
        in.consume(i);
        continue;
      }
      in.consume(i + 1);
      if (bytes[i] == '"') {
        d::finish_item(in);
        return true;
      }
    }
  }

  const bool number = kind == ItemKind::number;
  const std::array<bool, 256>& special = number ? d::kNumberSpecial : d::kTextSpecial;
  sink.begin(false);
  for (;;) {
    const std::string_view bytes = in.span();
    if (bytes.empty()) return true;
    std::size_t i = 0;
    while (i < bytes.size() && !special[static_cast<unsigned char>(bytes[i])]) ++i;
    if (i > 0) sink.take(bytes.substr(0, i));
    if (i == bytes.size()) {
      in.consume(i);
      continue;
    }
    const char byte = bytes[i];
    in.consume(i + 1);
    switch (byte) {
      case ',':
        return true;
      case ' ':
        d::finish_item(in);
        return true;
      case '\r':
        if (in.peek() == '\n') in.advance();
        return true;
      case '\n':
        if (number) sink.take(std::string_view("\n", 1));
        while (in.peek() == '\n') {
          in.advance();
          if (number) sink.take(std::string_view("\n", 1));
        }
        if (in.peek() == '\r') in.advance();
        break;
      default:  // 0x00
        break;
    }
  }
}

// A Source over bytes in memory, with the same end-of-data rule as a file:
// the data end at the first 0x1A.
class MemorySource {
 public:
  explicit MemorySource(std::string_view bytes)
      : bytes_(bytes.substr(0, bytes.find(kEndOfDataMark))) {}
  int peek() const {
    return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : kEnd;
  }
  void advance() { ++pos_; }
  std::string_view span() const { return bytes_.substr(pos_); }
  void consume(std::size_t n) { pos_ += n; }
  bool at_end_of_data() const { return pos_ >= bytes_.size(); }
  std::size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace quillory
