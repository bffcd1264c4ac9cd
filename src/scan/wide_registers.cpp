/*
 * Holds one program-wide switch for the wide registers, initially on exactly when the build and
 * processor both offer AVX2.
 */
#include "scan/wide_registers.h"

namespace quillory {
namespace {

bool processor_has_them() {
#if defined(QUILLORY_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool in_use = processor_has_them();

}  // namespace

bool wide_registers() { return in_use; }

bool use_wide_registers(bool wide) {
  const bool was = in_use;
  // Asking for true without AVX2 still leaves the switch false.
  in_use = wide && processor_has_them();
  return was;
}

}  // namespace quillory
