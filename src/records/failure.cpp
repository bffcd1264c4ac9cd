/*
 * Turns what failed, on which path and for what reason, into the message a Failure carries. With a
 * path the message comes from describe_failure, which places the quoted path and then lets
 * with_reason add the reason; without one it comes from with_reason directly. Failure::stated
 * skips both and keeps its message as given.
 */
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

}  // namespace

std::string escaped_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // Through unsigned char, since a byte such as 0xE9 can be negative as a char and would then
    // pass the test for below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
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
