// What a path names, as far as the run must tell two of its files apart:
// whether a file is there, whether it is a regular file, which file it is,
// and where the path leads once its symbolic links are followed.
#pragma once

#include <cstdint>
#include <string>

namespace quillory::platform {

struct PathFacts {
  bool exists = false;   // a file is there (symbolic links followed)
  bool regular = false;  // and it is a regular file, not a directory, device or FIFO
  // Which file it is (device and inode); equal for two paths exactly when
  // they name the same existing file.
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};

// The facts of `path`, links followed. A path that leads nowhere (missing,
// a dangling link, a loop of links, a directory that may not be searched)
// gives exists false.
PathFacts path_facts(const std::string& path);

// True when `path` itself is a symbolic link (not followed).
bool is_symbolic_link(const std::string& path);

// The absolute path that `path` leads to: relative to the current
// directory unless absolute, every symbolic link on the way followed as far
// as the links go (a dangling link to its missing target), "." and ".."
// taken as they fall; once a component is missing, the rest is joined as
// written. Two paths that give the same result name the same place, whether
// a file is there or not. Empty when the current directory cannot be found.
std::string absolute_path(const std::string& path);

}  // namespace quillory::platform
