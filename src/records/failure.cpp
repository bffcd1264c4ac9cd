#include "records/failure.h"

namespace quillory {

std::string describe_failure(std::string_view what, std::string_view path, platform::Error error,
                             std::string_view detail) {
  std::string message(what);
  if (!path.empty()) {
    message += " ";
    message += path;
  }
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

Failure::Failure(std::string what, std::string path, platform::Error error, std::string detail)
    : std::runtime_error(describe_failure(what, path, error, detail)),
      path_(std::move(path)),
      error_(error) {}

}  // namespace quillory
