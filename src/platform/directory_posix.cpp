/*
 * Moves the whole process, all its threads included, to another directory through chdir.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/directory.h"
#include "records/failure.h"

namespace quillory {

void change_directory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) throw Failure("cannot change to directory", path, errno);
}

}  // namespace quillory
