// Test support: the line of a run or check that the board directory's lock
// refused, as the program writes it on this system. Header-only, for the
// test binary.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quillory::testing {

#ifdef _WIN32
// The lock is quillory.cfg held open: any program holding it open refuses
// the run, and the system names none.
inline ::testing::AssertionResult is_lock_refusal(const std::string& err, long = 0) {
  const std::string line =
      "quillory: quillory.cfg is open in another program, or another quillory run is using this "
      "directory\n";
  if (err == line) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << line << "got " << err;
}
#else
// `holder`: the process that holds the lock (the line names it by the id
// /proc/locks shows), or 0 for whichever process the line names.
inline ::testing::AssertionResult is_lock_refusal(const std::string& err, long holder = 0) {
  const std::string start =
      "quillory: another process holds the lock on this directory (a quillory run or check, or "
      "another program): process id ";
  const std::string id = holder != 0 ? std::to_string(holder) : std::string();
  const bool named = err.starts_with(start + id) && err.ends_with("\n") &&
                     err.size() > start.size() + 1 &&
                     err.find_first_not_of("0123456789", start.size()) == err.size() - 1;
  if (named) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << start << (holder ? id : "<id>") << "\ngot " << err;
}
#endif

}  // namespace quillory::testing
