// quillory.cfg: five lines, read once at the start of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/channel.h"
#include "records/text.h"

namespace quillory {

// The five lines of quillory.cfg, in file order: the paths exactly as
// read, the names as the bulletins show them (name_to_cp437).
struct Configuration {
  Text bbs_name;
  Text sysop_name;
  Text log_path;
  Text ansi_bulletin_path;
  Text mono_bulletin_path;
  // The characters of each name that code page 437 lacks, which callers
  // see as "?" (each once, in order), for --check to name.
  std::vector<char32_t> bbs_name_replaced;
  std::vector<char32_t> sysop_name_replaced;
};

inline constexpr const char* kConfigurationFile = "quillory.cfg";

// Reads the first five lines of quillory.cfg in the current directory,
// through channel 1 of `files`, then checks them with
// check_configuration_lines.
//
// A file that begins with a UTF-16 byte-order mark (FF FE or FE FF, as
// Notepad's "Unicode" saves it) is decoded to UTF-8 first, no further than
// its fifth line end, and without the mark; only the decoded text is then
// subject to the end-of-data mark 0x1A and the dropping of 0x00 (bytes of
// those values inside a UTF-16 character are no such thing). An odd length
// or a lone surrogate fails, naming UTF-16LE or UTF-16BE. A UTF-8
// byte-order mark at the start is skipped. A file without a byte-order mark
// whose first line has 0x00 at every second byte, or at three of every
// four, fails as UTF-16 or UTF-32 saved without one (a stray 0x00 elsewhere
// is dropped as the reader drops it). A file whose first line ends CR CR LF
// (converted to CR LF twice) fails, naming that.
//
// Lines end at CR (an LF right after it belongs to the line end); nothing
// is trimmed; lines after the fifth are never read. The board's and the
// SysOp's names (lines 1 and 2) are converted to CP437 by name_to_cp437;
// the paths are kept byte for byte. A missing file, or
// one whose data end before the fifth line begins, is a failure; when the
// file holds an LF without a CR before it, the message says that the lines
// must end with CR LF.
Configuration read_configuration(Channels& files);

// What is wrong with the five lines read, as the failure's reason
// ("line 5 (the monochrome bulletin's path) holds a line feed; ..."), or
// nothing: a line that holds an LF (a file saved with mixed line ends),
// and a path (lines 3 to 5) that holds a byte 0x01 to 0x1F or 0x7F.
std::optional<std::string> configuration_fault(const Configuration& configuration);

// What line `number` (1 to 5) of quillory.cfg is, as messages name it
// ("the log's path").
const char* configuration_line_role(std::size_t number);

// Fails with configuration_fault's reason, naming quillory.cfg.
void check_configuration_lines(const Configuration& configuration);

// The byte order of a UTF-16 text that begins with a byte-order mark.
enum class Utf16Order { little_endian, big_endian };
// The order `start`'s byte-order mark gives, if it begins with one.
std::optional<Utf16Order> utf16_order_of(std::string_view start);

// Decodes UTF-16 text in `order` (after its byte-order mark), fed in
// pieces, to UTF-8, as far as the configuration is read: up to and
// including the fifth line end as the line reader sees it, or a decoded
// 0x1A (the end of the data), whichever comes first. A lone surrogate
// there, and a file that ends inside a character (an odd length), are
// failures that name `name` and UTF-16LE or UTF-16BE.
class Utf16Lines {
 public:
  Utf16Lines(Utf16Order order, std::string name) : order_(order), name_(std::move(name)) {}

  // Decodes the next bytes; false once nothing more is wanted.
  bool feed(std::string_view bytes);
  // The end of the file: a byte or a high surrogate left over fails.
  void finish();
  // The UTF-8 text so far.
  const Text& text() const { return text_; }

 private:
  [[noreturn]] void fail(const std::string& why) const;
  void take(std::uint32_t code_point);

  Utf16Order order_;
  std::string name_;
  Text text_;
  bool wanted_ = true;
  int odd_byte_ = -1;       // the first byte of a unit split between pieces
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low one
  int lines_ended_ = 0;
  bool after_line_feed_ = false;  // a CR right after LFs stays in the line
};

}  // namespace quillory
