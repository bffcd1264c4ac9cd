#include "records/failure.h"

#include <cstring>

namespace quillory {
namespace {

constexpr std::string_view kPathMark = "{}";

std::string with_reason(std::string message, int error, std::string_view detail) {
  std::string reason = error != 0 ? std::strerror(error) : std::string(detail);
  if (error != 0 && !detail.empty()) {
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

std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  out += path;
  out += "\"";
  return out;
}

std::string describe_failure(std::string_view what, std::string_view path, int error,
                             std::string_view detail) {
  std::string message(what);
  const std::size_t mark = message.find(kPathMark);
  if (mark == std::string::npos) {
    message += " ";
    message += quoted_path(path);
  } else {
    message.replace(mark, kPathMark.size(), quoted_path(path));
  }
  return with_reason(std::move(message), error, detail);
}

Failure::Failure(std::string what, std::string path, int error, std::string detail)
    : std::runtime_error(describe_failure(what, path, error, detail)),
      path_(std::move(path)),
      error_(error) {}

Failure::Failure(std::string what, int error, std::string detail)
    : std::runtime_error(with_reason(std::move(what), error, detail)), error_(error) {}

}  // namespace quillory
