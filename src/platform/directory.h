// The program's working directory.
#pragma once

#include <string>

namespace quillory {

// Makes `path` the current directory, so that quillory.cfg, the work files
// and every relative path of the configuration are taken from there. On
// failure throws Failure naming `path` with the system's reason, and the
// current directory is unchanged.
void change_directory(const std::string& path);

}  // namespace quillory
