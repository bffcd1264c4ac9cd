/*
 * Writes field records to a File or into a string, and reads text items, number items and whole
 * lines back. The item reads share one template per kind, which works on a File and a MemorySource
 * alike: read_item pushes the bytes into a sink, and the sink yields the value once the item is
 * complete. read_line has its own rules for quotes, commas and LFs, so it steps through the File
 * byte by byte instead.
 */
#include "records/field_record.h"

#include "records/failure.h"

namespace quillory {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void append_text_item(std::string& out, std::string_view text) {
  out += '"';
  out.append(text);
  out += '"';
}

// Gathers the bytes first and converts them only in value(), since read_item can hand over one
// number in several pieces.
class NumberSink {
 public:
  void begin(bool) {}
  void take(std::string_view bytes) { taken_.append(bytes); }
  float value() const { return text_value(taken_); }

 private:
  std::string taken_;
};

template <class Source>
Text read_text_from(Source& in, std::string_view name) {
  Text text;
  TextSink sink(text);
  if (!read_item(in, ItemKind::text, sink)) {
    throw Failure("cannot read past the end of", std::string(name), {}, "no data left");
  }
  sink.finish();
  return text;
}

template <class Source>
float read_number_from(Source& in, std::string_view name) {
  NumberSink sink;
  if (!read_item(in, ItemKind::number, sink)) {
    throw Failure("cannot read past the end of", std::string(name), {}, "no data left");
  }
  return sink.value();
}

}  // namespace

void append_field_record(std::string& out, std::string_view text) {
  append_text_item(out, text);
  out.append(kLineEnd);
}

void append_field_record(std::string& out, std::string_view text, float number) {
  append_text_item(out, text);
  out += ',';
  out += number_text(number);
  out.append(kLineEnd);
}

void field_record_detail::write_text_record(File& file, std::string_view text) {
  file.write('"');
  file.write(text);
  file.write('"');
  file.write(kLineEnd);
}

void write_field_record(File& file, std::string_view text, float number) {
  file.write('"');
  file.write(text);
  file.write('"');
  file.write(',');
  file.write(number_text(number));
  file.write(kLineEnd);
}

// For the unquoted bytes " \tab  " `first` is 2 and `last` is 4, which leaves "ab". A quoted item
// keeps its blanks.
void TextSink::finish() {
  if (quoted_) return;
  const std::size_t first = leading_blanks(out_);
  const std::size_t last = first + trim_right(std::string_view(out_).substr(first)).size();
  // The tail goes first: erasing the front would shift the bytes that `last` counts.
  out_.erase(last);
  out_.erase(0, first);
}

Text read_text_item(File& file) { return read_text_from(file, file.path()); }
float read_number_item(File& file) { return read_number_from(file, file.path()); }
Text read_text_item(MemorySource& in, std::string_view name) { return read_text_from(in, name); }
float read_number_item(MemorySource& in, std::string_view name) {
  return read_number_from(in, name);
}

Text read_line(File& file) {
  // Checked up front so that an empty line, which returns an empty text, differs from data that
  // have ended.
  if (file.at_end_of_data()) {
    throw Failure("cannot read past the end of", file.path(), {}, "no data left");
  }
  Text line;
  for (;;) {
    const int b = file.peek();
    if (b == kEnd) return line;
    file.advance();
    if (b == '\r') {
      if (file.peek() == '\n') file.advance();
      return line;
    }
    // The LF step below looks for a CR only in the very next byte, so in LF 0x00 CR the 0x00 is
    // dropped here and the CR still ends the line.
    if (b == '\0') continue;
    line += static_cast<char>(b);
    if (b == '\n') {
      while (file.peek() == '\n') {
        file.advance();
        line += '\n';
      }
      if (file.peek() == '\r') {
        file.advance();
        line += '\r';
      }
    }
  }
}

}  // namespace quillory
