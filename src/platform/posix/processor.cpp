/*
 * Settles NEON support at compile time except on 32-bit ARM Linux, which asks the kernel through
 * the auxiliary vector.
 */
#include "platform/processor.h"

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace quillory::platform {

bool processor_has_neon() {
#if defined(__arm__) && defined(__linux__)
  return (::getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#elif defined(__aarch64__)
  return true;
#else
  return false;
#endif
}

}  // namespace quillory::platform
