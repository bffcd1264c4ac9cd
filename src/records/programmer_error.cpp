/*
 * Prints the message first, since std::abort ends the process without running destructors.
 */
#include "records/programmer_error.h"

#include <cstdio>
#include <cstdlib>

namespace quillory {

void programmer_error(const char* what) {
  std::fprintf(stderr, "quillory: internal error: %s\n", what);
  std::abort();
}

}  // namespace quillory
