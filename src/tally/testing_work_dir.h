// Test support for the tally tests (header-only, for the test binary). The
// stages use plain file names, so each test runs them with a fresh scratch
// directory as the current directory and goes back when it ends.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "testing/temp_dir.h"

namespace quillory::tally_testing {

class WorkDir {
 public:
  WorkDir() : back_(std::filesystem::current_path()) {
#ifdef _WIN32
    root_ = testing::unique_directory(std::filesystem::temp_directory_path(), "quillory_tally_");
    std::filesystem::current_path(root_);
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory_tally_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    root_ = pattern;
    std::filesystem::current_path(root_);
#endif
  }
  ~WorkDir() {
    std::error_code ignored;
    std::filesystem::current_path(back_, ignored);
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

 private:
  std::filesystem::path back_;
  std::filesystem::path root_;
};

// The bytes of a file of the current directory, or nothing when it does
// not exist.
inline std::optional<std::string> file_bytes(const std::string& name) {
  if (!std::filesystem::exists(name)) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of one-text-item records, and of (text, number) records.
inline std::string name_records(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) append_field_record(bytes, name);
  return bytes;
}
struct Counted {
  std::string name;
  float count;
};
inline std::string count_records(const std::vector<Counted>& rows) {
  std::string bytes;
  for (const Counted& row : rows) append_field_record(bytes, row.name, row.count);
  return bytes;
}

// A state as the run has it when the counting stage begins.
inline std::unique_ptr<RunState> counting_state() {
  auto state = std::make_unique<RunState>();
  state->screen.clear_screen();
  state->thin_threshold = 1;
  state->configuration.sysop_name = "Sam SysOp";
  return state;
}

// Writes file1.dat as the scan does, one record per name, and gives the
// names to the state's tally.
inline void record_downloads(RunState& state, const std::vector<std::string>& names) {
  write_file("file1.dat", name_records(names));
  for (const std::string& name : names) state.name_tally.add(name);
}

// The message of the Failure that `action` throws, or "" when none.
template <class Action>
std::string failure_message(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace quillory::tally_testing
