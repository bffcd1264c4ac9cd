/*
 * Looks up what a path names and makes paths absolute with symbolic links followed. absolute_path
 * works with two stacks, the components settled so far and those still to be read, and puts a
 * link's target back on the second. Names that do not exist are accepted too.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quillory::platform {
namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

std::string current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool read_link(const std::string& link, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return false;
    // readlink cuts a long target short without an error, so a full buffer is tried again at twice
    // the size.
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      target = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Pushes the components of `path` so that the first is popped first.
void push_components(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) components.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (auto it = components.rbegin(); it != components.rend(); ++it) pending.push_back(*it);
}

std::string joined(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& c : components) path += "/" + c;
  return path.empty() ? "/" : path;
}

}  // namespace

PathFacts path_facts(const std::string& path) {
  PathFacts facts;
  struct stat info;
  // stat follows links, so a dangling one leaves the facts at their defaults.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return facts;
  facts.exists = true;
  facts.regular = S_ISREG(info.st_mode);
  facts.volume = static_cast<std::uint64_t>(info.st_dev);
  facts.file = static_cast<std::uint64_t>(info.st_ino);
  return facts;
}

bool is_symbolic_link(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string absolute_path(const std::string& path) {
  std::vector<std::string> resolved;
  std::vector<std::string> pending;
  if (!path.starts_with('/')) {
    const std::string here = current_directory();
    if (here.empty()) return {};
    // push_components leaves the first component last, while resolved runs from the root down.
    push_components(here, resolved);
    std::reverse(resolved.begin(), resolved.end());
  }
  push_components(path, pending);
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      // A followed link is already replaced by its target, so ".." goes up from the target; at the
      // root it stays.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    if (!missing) {
      const std::string here = joined(resolved) + (resolved.empty() ? "" : "/") + component;
      struct stat info;
      if (::lstat(here.c_str(), &info) != 0) {
        // The remaining components are no longer looked up, though "." and ".." still count.
        missing = true;
      } else if (S_ISLNK(info.st_mode) && links < kMostLinks) {
        std::string target;
        if (read_link(here, target)) {
          ++links;
          if (target.starts_with('/')) resolved.clear();
          // For /a/l/c with l linking to ../b, resolved holds a and pending now yields .., b, c,
          // which gives /b/c.
          push_components(target, pending);
          continue;
        }
      }
    }
    // Past kMostLinks a link lands here as a plain name, so a loop of links ends.
    resolved.push_back(std::move(component));
  }
  return joined(resolved);
}

}  // namespace quillory::platform
