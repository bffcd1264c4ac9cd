#include "records/failure.h"

namespace quillory {
namespace {

constexpr std::string_view kPathMark = "{}";

// A system error leads and `detail` follows it in parentheses; without an error `detail` alone is
// the reason, and with neither no colon is added.
std::string with_reason(std::string message, platform::Error error, std::string_view detail) {
  std::string reason = error ? platform::error_text(error) : std::string(detail);
  if (error && !detail.empty()) {
    reason += " (";
    reason += detail;
    reason += ")";
  }
  if (!reason.empty()) {
    message += ": ";
    message += reason;
  }
  return message;
}

// The length of the valid UTF-8 character at the start of `bytes`, or 0
// where none starts there (a lone continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a cut sequence).
std::size_t utf8_length(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto continues = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continues(1) || !continues(2)) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && at(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continues(1) || !continues(2) || !continues(3)) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && at(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// One piece of a value as shown: the bytes it takes from the value, and
// how many it is written as; an escape (written longer than taken) is
// written as `escape`. A piece is never cut.
struct ShownPiece {
  std::size_t taken;
  std::size_t written;
  char escape[6];
};

ShownPiece next_piece(std::string_view rest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(rest[0]);
  const std::size_t length = utf8_length(rest);
  if (b < 0x20 || b == 0x7F || (length == 0 && b >= 0x80 && b <= 0x9F)) {
    return {1, 4, {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]}};
  }
  if (length == 2 && b == 0xC2 && static_cast<unsigned char>(rest[1]) <= 0x9F) {
    const auto c1 = static_cast<unsigned char>(rest[1]);
    return {2, 6, {'\\', 'u', '0', '0', kHex[c1 >> 4], kHex[c1 & 0xF]}};
  }
  const std::size_t taken = length == 0 ? 1 : length;
  return {taken, taken, {}};
}

void append_piece(std::string& out, std::string_view rest, const ShownPiece& piece) {
  if (piece.written == piece.taken) {
    out.append(rest.substr(0, piece.taken));
  } else {
    out.append(piece.escape, piece.written);
  }
}

// `value` with its pieces escaped, all of them.
std::string escaped_whole(std::string_view value, std::size_t written) {
  std::string out;
  out.reserve(written);
  for (std::size_t at = 0; at < value.size();) {
    const ShownPiece piece = next_piece(value.substr(at));
    append_piece(out, value.substr(at), piece);
    at += piece.taken;
  }
  return out;
}

std::size_t written_length(std::string_view value) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < value.size();) {
    const ShownPiece piece = next_piece(value.substr(at));
    written += piece.written;
    at += piece.taken;
  }
  return written;
}

}  // namespace

namespace {
const char* g_doing = nullptr;
}  // namespace

void set_doing(const char* doing) { g_doing = doing; }
const char* doing_now() { return g_doing; }

std::string escaped_line(std::string_view line) {
  return escaped_whole(line, written_length(line));
}

std::string escaped_path(std::string_view value) {
  const std::size_t written = written_length(value);
  if (written <= kLongestShownValue) return escaped_whole(value, written);
  // The first pieces that fit in kShownValueEnd bytes, then the last ones:
  // those that start no earlier than kShownValueEnd bytes before the end.
  std::string out;
  std::size_t at = 0;
  std::size_t shown = 0;
  for (ShownPiece piece = next_piece(value); shown + piece.written <= kShownValueEnd;
       piece = next_piece(value.substr(at))) {
    append_piece(out, value.substr(at), piece);
    shown += piece.written;
    at += piece.taken;
  }
  const std::size_t head = shown;
  while (shown < written - kShownValueEnd) {
    const ShownPiece piece = next_piece(value.substr(at));
    shown += piece.written;
    at += piece.taken;
  }
  out += "...[" + std::to_string(shown - head) + " bytes]...";
  out += escaped_whole(value.substr(at), kShownValueEnd);
  return out;
}

std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  out += escaped_path(path);
  out += "\"";
  return out;
}

std::string describe_failure(std::string_view what, std::string_view path, platform::Error error,
                             std::string_view detail) {
  std::string message(what);
  const std::size_t mark = message.find(kPathMark);
  if (mark == std::string::npos) {
    message += " ";
    message += quoted_path(path);
  } else {
    // Only the first mark is replaced, so a "{}" inside the path itself stays as it is.
    message.replace(mark, kPathMark.size(), quoted_path(path));
  }
  return with_reason(std::move(message), error, detail);
}

Failure Failure::stated(std::string message, std::string path) {
  return Failure(Stated{}, std::move(message), std::move(path));
}

Failure::Failure(Stated, std::string message, std::string path)
    : std::runtime_error(std::move(message)), path_(std::move(path)) {}

// The base is initialized before path_, so `path` is still whole when the message is built and is
// moved from afterwards.
Failure::Failure(std::string what, std::string path, platform::Error error, std::string detail)
    : std::runtime_error(describe_failure(what, path, error, detail)),
      path_(std::move(path)),
      error_(error) {}

Failure::Failure(std::string what, platform::Error error, std::string detail)
    : std::runtime_error(with_reason(std::move(what), error, detail)), error_(error) {}

}  // namespace quillory
