#include "app/configuration.h"

#include <array>
#include <cstring>

#include "platform/file_system.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "screen/cp437.h"

namespace quillory {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr Channel kConfigurationChannel = Channel::one;

// True when the file at `path` holds, before its end of data (0x1A or its
// physical end), an LF that is not preceded by a CR; false also when it
// cannot be read. Only a configuration too short to use is read again for it.
bool holds_bare_line_feed(const std::string& path) {
  platform::FileHandle file;
  if (platform::open_file(path, platform::OpenFor::reading_without_waiting, file)) return false;
  std::array<char, 64 * 1024> buffer;
  char previous = '\0';
  bool found = false;
  bool data_ended = false;
  while (!found && !data_ended) {
    std::size_t n = 0;
    if (platform::read_some(file.get(), buffer.data(), buffer.size(), n) || n == 0) break;
    if (const void* mark = std::memchr(buffer.data(), kEndOfDataMark, n)) {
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

}  // namespace

Configuration read_configuration(Channels& files) {
  Configuration c;
  const std::array<Text*, 5> lines = {&c.bbs_name, &c.sysop_name, &c.log_path,
                                      &c.ansi_bulletin_path, &c.mono_bulletin_path};
  files.open_file(kConfigurationFile, kConfigurationChannel, Mode::read);
  File& file = files.reading(kConfigurationChannel);
  // Editors of today may begin a UTF-8 file with a byte-order mark, which
  // would otherwise open the board's name.
  if (file.span().starts_with(kByteOrderMark)) file.consume(kByteOrderMark.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (file.at_end_of_data()) {
      std::string detail = "the file has " + std::to_string(i) + " of the 5 lines it needs";
      if (holds_bare_line_feed(kConfigurationFile)) {
        detail +=
            "; its lines must end with CR LF, and it holds a line feed without a carriage return";
      }
      throw Failure("cannot read", kConfigurationFile, {}, detail);
    }
    *lines[i] = read_line(file);
  }
  files.close_file(kConfigurationChannel);
  // The names are shown to callers in CP437; a name typed in a UTF-8 editor
  // is converted when it can be. Paths are the system's and stay as written.
  for (Text* name : {&c.bbs_name, &c.sysop_name}) {
    if (auto converted = utf8_to_cp437(*name)) *name = std::move(*converted);
  }
  return c;
}

}  // namespace quillory
