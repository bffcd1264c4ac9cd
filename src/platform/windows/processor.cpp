#include "platform/processor.h"

namespace quillory::platform {

// Windows is built for x64 alone.
bool processor_has_neon() { return false; }

}  // namespace quillory::platform
