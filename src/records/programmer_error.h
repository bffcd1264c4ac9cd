// Faults of the program itself, never of its input or of the system: a
// caller that breaks a function's contract. They are not failures of a run
// (nothing is reported as "quillory: ..."): the process says what broke on
// standard error and ends at once, in every build.
#pragma once

namespace quillory {

[[noreturn]] void programmer_error(const char* what);

// Ends the process with `what` unless `holds`.
inline void expect_contract(bool holds, const char* what) {
  if (!holds) [[unlikely]]
    programmer_error(what);
}

}  // namespace quillory
