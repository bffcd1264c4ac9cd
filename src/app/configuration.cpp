#include "app/configuration.h"

#include <array>
#include <cstring>

#include "platform/file_system.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/item_reader.h"
#include "screen/cp437.h"

namespace quillory {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kLines = 5;
constexpr std::size_t kRawPiece = 64 * 1024;
constexpr Channel kConfigurationChannel = Channel::one;

// What each line is, for the messages.
constexpr std::array<const char*, kLines> kLineRoles = {
    "the board's name", "the SysOp's name", "the log's path", "the ANSI bulletin's path",
    "the monochrome bulletin's path"};

// True when `data` holds, before its end of data (0x1A), an LF that is not
// preceded by a CR.
bool holds_bare_line_feed(std::string_view data) {
  data = data.substr(0, data.find(kEndOfDataMark));
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) return true;
  }
  return false;
}

// The same for the file at `path`, read again; false also when it cannot
// be read. Only a configuration too short to use is read again for it.
bool file_holds_bare_line_feed(const std::string& path) {
  platform::FileHandle file;
  if (platform::open_file(path, platform::OpenFor::reading_without_waiting, file)) return false;
  std::array<char, 64 * 1024> buffer;
  char previous = '\0';
  bool found = false;
  bool data_ended = false;
  while (!found && !data_ended) {
    std::size_t n = 0;
    if (platform::read_some(file.get(), buffer.data(), buffer.size(), n) || n == 0) break;
    if (const void* mark = std::memchr(buffer.data(), '\x1A', n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data());
      data_ended = true;
    }
    for (std::size_t i = 0; i < n && !found; ++i) {
      found = buffer[i] == '\n' && (i > 0 ? buffer[i - 1] : previous) != '\r';
    }
    if (n > 0) previous = buffer[n - 1];
  }
  return found;
}

// A file saved as UTF-16 or UTF-32 without a byte-order mark: its first
// line, read in units of 4 (or 2) bytes in either order up to a CR or LF
// unit, holds at least one character and only characters from U+0001 to
// U+00FF, so that 0x00 stands at three of every four bytes of it (or at
// every second). Judged by the first line alone, so that a stray NUL in a
// file of single bytes is dropped as always.
bool looks_wide_without_mark(std::string_view data) {
  for (const std::size_t width : {std::size_t{4}, std::size_t{2}}) {
    for (const bool little_endian : {true, false}) {
      std::size_t characters = 0;
      bool narrow = true;
      for (std::size_t at = 0; narrow && at + width <= data.size(); at += width) {
        std::uint32_t unit = 0;
        for (std::size_t i = 0; i < width; ++i) {
          const std::size_t byte = little_endian ? at + width - 1 - i : at + i;
          unit = (unit << 8) | static_cast<unsigned char>(data[byte]);
        }
        if (unit == '\r' || unit == '\n') break;
        narrow = unit != 0 && unit <= 0xFF;
        characters += narrow ? 1 : 0;
      }
      if (narrow && characters > 0) return true;
    }
  }
  return false;
}

// A file converted to CR LF twice: each CR LF became CR CR LF, which reads
// as a line ended by CR and an empty line after it, so that every line
// after the first moves down. Judged by the first line end.
bool ends_lines_cr_cr_lf(std::string_view data) {
  const std::size_t end = data.find_first_of("\r\n");
  return end != std::string_view::npos && data.substr(end, 3) == "\r\r\n";
}

void check_line_ends(std::string_view data) {
  if (ends_lines_cr_cr_lf(data)) {
    throw Failure("cannot read", kConfigurationFile, {},
                  "its lines end CR CR LF: it was converted to CR LF twice");
  }
}

const char* order_name(Utf16Order order) {
  return order == Utf16Order::little_endian ? "UTF-16LE" : "UTF-16BE";
}

Text next_line(File& in) { return read_line(in); }
Text next_line(MemorySource& in) { return read_line(in, kConfigurationFile); }

// Reads the five lines from `in`; `bare_line_feed` tells, for a file too
// short, whether it holds an LF without a CR.
template <class Source, class BareLineFeed>
Configuration read_lines(Source& in, BareLineFeed bare_line_feed) {
  Configuration c;
  const std::array<Text*, kLines> lines = {&c.bbs_name, &c.sysop_name, &c.log_path,
                                           &c.ansi_bulletin_path, &c.mono_bulletin_path};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (in.at_end_of_data()) {
      std::string detail = "the file has " + std::to_string(i) + " of the 5 lines it needs";
      if (bare_line_feed()) {
        detail +=
            "; its lines must end with CR LF, and it holds a line feed without a carriage return";
      }
      throw Failure("cannot read", kConfigurationFile, {}, detail);
    }
    *lines[i] = next_line(in);
  }
  return c;
}

// Reads a UTF-16 quillory.cfg, whose channel is open, as its text.
Configuration read_utf16(Channels& files, Utf16Order order) {
  File& file = files.reading(kConfigurationChannel);
  if (file.size_at_open() % 2 != 0) {
    throw Failure("cannot read", kConfigurationFile, {},
                  std::string("it is not valid ") + order_name(order) +
                      ": its length is odd, so it ends inside a character");
  }
  // The channel would end the data at a byte 0x1A and drop 0x00, which may
  // be half of a character: the file's bytes are read as they are.
  files.close_file(kConfigurationChannel);
  platform::FileHandle raw;
  if (const platform::Error error = platform::open_file(
          kConfigurationFile, platform::OpenFor::reading_without_waiting, raw)) {
    throw Failure("cannot open {} for reading", kConfigurationFile, error);
  }
  Utf16Lines decoder(order, kConfigurationFile);
  std::string piece(kRawPiece, '\0');
  bool first = true;
  for (;;) {
    std::size_t got = 0;
    if (const platform::Error error =
            platform::read_some(raw.get(), piece.data(), piece.size(), got)) {
      throw Failure("cannot read", kConfigurationFile, error);
    }
    if (got == 0) {
      decoder.finish();
      break;
    }
    std::string_view bytes(piece.data(), got);
    if (first) bytes.remove_prefix(2);  // the byte-order mark
    first = false;
    if (!decoder.feed(bytes)) break;
  }
  check_line_ends(decoder.text());
  MemorySource in(decoder.text());
  return read_lines(in, [&] { return holds_bare_line_feed(decoder.text()); });
}

}  // namespace

std::optional<Utf16Order> utf16_order_of(std::string_view start) {
  if (start.starts_with("\xFF\xFE")) return Utf16Order::little_endian;
  if (start.starts_with("\xFE\xFF")) return Utf16Order::big_endian;
  return std::nullopt;
}

void Utf16Lines::fail(const std::string& why) const {
  throw Failure("cannot read", name_, {},
                std::string("it is not valid ") + order_name(order_) + ": " + why);
}

void Utf16Lines::take(std::uint32_t c) {
  // As the line reader will see the text: a CR ends a line unless it
  // follows LFs directly; the end-of-data mark ends everything.
  if (c == 0x1A) {
    wanted_ = false;
  } else if (c == '\r' && !after_line_feed_) {
    if (++lines_ended_ == static_cast<int>(kLines)) wanted_ = false;
  }
  after_line_feed_ = c == '\n';
  text_ += utf8_of(c);
}

bool Utf16Lines::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (wanted_ && i < bytes.size()) {
    unsigned char pair[2];
    if (odd_byte_ >= 0) {
      pair[0] = static_cast<unsigned char>(odd_byte_);
      pair[1] = static_cast<unsigned char>(bytes[i]);
      odd_byte_ = -1;
      i += 1;
    } else if (i + 1 < bytes.size()) {
      pair[0] = static_cast<unsigned char>(bytes[i]);
      pair[1] = static_cast<unsigned char>(bytes[i + 1]);
      i += 2;
    } else {
      odd_byte_ = static_cast<unsigned char>(bytes[i]);
      break;
    }
    const std::uint32_t unit = order_ == Utf16Order::little_endian
                                   ? pair[0] | (std::uint32_t{pair[1]} << 8)
                                   : (std::uint32_t{pair[0]} << 8) | pair[1];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high_ != 0) {
      if (!low) fail("it holds a lone surrogate");
      take(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
      high_ = 0;
    } else if (high) {
      high_ = unit;
    } else if (low) {
      fail("it holds a lone surrogate");
    } else {
      take(unit);
    }
  }
  return wanted_;
}

void Utf16Lines::finish() {
  if (!wanted_) return;
  if (odd_byte_ >= 0) fail("its length is odd, so it ends inside a character");
  if (high_ != 0) fail("it holds a lone surrogate");
}

std::optional<std::string> configuration_fault(const Configuration& c) {
  const std::array<const Text*, kLines> lines = {&c.bbs_name, &c.sysop_name, &c.log_path,
                                                 &c.ansi_bulletin_path, &c.mono_bulletin_path};
  for (std::size_t i = 0; i < kLines; ++i) {
    const std::string line = "line " + std::to_string(i + 1) + " (" + kLineRoles[i] + ")";
    const Text& text = *lines[i];
    // Saved with mixed line ends: the line runs on into the next one, and
    // a path would name a file whose name ends in a line feed.
    if (text.find('\n') != Text::npos) {
      return line + " holds a line feed without a carriage return; its lines must end with CR LF";
    }
    if (i < 2) continue;
    for (const char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if ((b >= 0x01 && b <= 0x1F) || b == 0x7F) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        return line + " holds the control byte 0x" + kHex[b >> 4] + kHex[b & 0xF];
      }
    }
  }
  return std::nullopt;
}

const char* configuration_line_role(std::size_t number) { return kLineRoles.at(number - 1); }

void check_configuration_lines(const Configuration& configuration) {
  if (auto fault = configuration_fault(configuration)) {
    throw Failure("cannot use", kConfigurationFile, {}, *fault);
  }
}

Configuration read_configuration(Channels& files) {
  // A FIFO or a device put at its name would hold the run (a FIFO until
  // something writes it) or feed it whatever it gives: it is refused
  // unread, looked at through an open that does not wait. The channel's
  // open does not wait either, so a FIFO put there after this look reads as
  // an empty file.
  platform::FileHandle probe;
  platform::FileInfo info;
  if (!platform::open_file(kConfigurationFile, platform::OpenFor::reading_without_waiting, probe) &&
      !platform::file_info(probe.get(), info) && info.kind == platform::FileKind::other) {
    throw Failure("cannot read", kConfigurationFile, {},
                  info.fifo ? "it is a FIFO, not a file" : "it is a device, not a file");
  }
  probe = platform::FileHandle();
  files.open_file(kConfigurationFile, kConfigurationChannel, Mode::read);
  File& file = files.reading(kConfigurationChannel);
  Configuration c;
  if (const auto order = utf16_order_of(file.span())) {
    c = read_utf16(files, *order);
  } else {
    // Editors of today may begin a UTF-8 file with a byte-order mark, which
    // would otherwise open the board's name.
    if (file.span().starts_with(kByteOrderMark)) {
      file.consume(kByteOrderMark.size());
    } else if (looks_wide_without_mark(file.span())) {
      throw Failure("cannot read", kConfigurationFile, {},
                    "it looks like UTF-16 (or UTF-32) without a byte-order mark; save it as UTF-8");
    }
    check_line_ends(file.span());
    c = read_lines(file, [] { return file_holds_bare_line_feed(kConfigurationFile); });
    files.close_file(kConfigurationChannel);
  }
  // The names are shown to callers in CP437, whatever editor wrote them.
  // Paths are the system's and stay as written.
  for (const auto& [name, replaced] : {std::pair{&c.bbs_name, &c.bbs_name_replaced},
                                       std::pair{&c.sysop_name, &c.sysop_name_replaced}}) {
    Cp437Conversion converted = name_to_cp437(*name);
    *name = std::move(converted.bytes);
    *replaced = std::move(converted.replaced);
  }
  check_configuration_lines(c);
  return c;
}

}  // namespace quillory
