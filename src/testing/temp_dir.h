// Test support: a private scratch directory per test, removed with
// everything in it when the test ends, one that is also the current
// directory while it lives (for stages that use plain file names), and
// whole-file reads and writes. The test binary's cases run as separate
// processes at the same time, so every test makes its own directory.
// Header-only, for the test binary.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace quillory::testing {

// A path of the build tree (the program, the sources) as the test binary
// must name it. A Windows test binary running under Wine gets Linux paths
// from the build and reaches them through Wine's Z: drive, the root of the
// Linux file system; every other path is already the system's own.
inline std::string native_path(std::string_view path) {
#ifdef _WIN32
  if (!path.empty() && path.front() == '/') {
    std::string native = "Z:";
    for (char c : path) native += c == '/' ? '\\' : c;
    return native;
  }
#endif
  return std::string(path);
}
inline std::filesystem::path build_tree_path(std::string_view path) { return native_path(path); }

#ifdef _WIN32
// A new directory below `parent` with a name not taken before; the test
// binary's cases run as separate processes at the same time. Gives up
// (aborts) after many names that were all taken.
inline std::filesystem::path unique_directory(const std::filesystem::path& parent,
                                              std::string_view prefix) {
  static std::random_device seed;
  std::mt19937_64 draw(seed());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 8; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[draw() % 36];
    const std::filesystem::path candidate = parent / name;
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  std::abort();
}
#endif

// Makes `path` hold `bytes`, created or emptied first.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
#ifdef _WIN32
  // With delete sharing, as read_file: another program may write a work
  // file the run holds, if it shares delete.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  (void)::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
#else
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
#endif
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
#ifdef _WIN32
  // With delete sharing: a work file the run holds (with delete access, to
  // delete it through its handle) opens only so.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[64 * 1024];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
#else
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#endif
}

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    root_ = unique_directory(std::filesystem::temp_directory_path(), "quillory-test-");
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
#endif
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
