#include "records/failure.h"

#include <cstring>

namespace quillory {

std::string describe_failure(std::string_view what, std::string_view path, int error,
                             std::string_view detail) {
  std::string message(what);
  if (!path.empty()) {
    message += " ";
    message += path;
  }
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

std::string quoted(std::string_view path) {
  std::string out = "\"";
  out += path;
  out += '"';
  return out;
}

Failure Failure::stated(std::string message, std::string path) {
  return Failure(Stated{}, std::move(message), std::move(path));
}

Failure::Failure(Stated, std::string message, std::string path)
    : std::runtime_error(std::move(message)), path_(std::move(path)), error_(0) {}

Failure::Failure(std::string what, std::string path, int error, std::string detail)
    : std::runtime_error(describe_failure(what, path, error, detail)),
      path_(std::move(path)),
      error_(error) {}

}  // namespace quillory
