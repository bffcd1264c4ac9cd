// Test support: a private scratch directory per test, removed with
// everything in it when the test ends, one that is also the current
// directory while it lives (for stages that use plain file names), and
// whole-file reads and writes. The test binary's cases run as separate
// processes at the same time, so every test makes its own directory.
// Header-only, for the test binary.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::testing {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken its own permissions away from the directory.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(std::string_view name) const { return root_ / name; }
  // The path of a file in the directory, as a string.
  std::string path(std::string_view name) const { return (root_ / name).string(); }

  // Writes a file in the directory and gives its path.
  std::string make(std::string_view name, std::string_view bytes) const {
    write_file(root_ / name, bytes);
    return path(name);
  }
  std::string bytes_of(std::string_view name) const { return read_file(root_ / name); }
  bool exists(std::string_view name) const { return std::filesystem::exists(root_ / name); }

 private:
  std::filesystem::path root_;
};

// A scratch directory that is the current directory until it is removed;
// the previous one is current again afterwards.
class WorkDir {
 public:
  WorkDir() : back_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~WorkDir() {
    std::error_code ignored;
    std::filesystem::current_path(back_, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path back_;
  TempDir dir_;
};

// The bytes of a file, or nothing when it does not exist.
inline std::optional<std::string> file_bytes(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return read_file(path);
}

}  // namespace quillory::testing
