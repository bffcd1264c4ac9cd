// The work files of the tally, as plain names in the current directory.
#pragma once

#include <string_view>

namespace quillory {

inline constexpr const char* kDownloadsFile = "file1.dat";  // one record per download name
inline constexpr const char* kNamesFile = "file2.dat";      // each distinct name once
inline constexpr const char* kCountsFile = "file3.dat";     // each name with its count
inline constexpr const char* kTopRowsFile = "file4.dat";    // rows 1 to 60 of the ranking
inline constexpr const char* kThinnedFile = "file5.dat";    // the survivors of a thinning pass

// All five, in the order the start of a run resets them.
inline constexpr const char* kWorkFiles[] = {kDownloadsFile, kNamesFile, kCountsFile, kTopRowsFile,
                                             kThinnedFile};

// Whether `path` is one of the five, as the program names them.
constexpr bool is_work_file(std::string_view path) {
  for (std::string_view name : kWorkFiles) {
    if (path == name) return true;
  }
  return false;
}

}  // namespace quillory
