// Test support: faults of the operating system, on demand. A test can make
// a chosen C library call fail at its n-th use with a chosen error, or run
// an action just before it (raise a signal, truncate the log), so that what
// the program promises after a failed rename, a signal between two renames
// or a log cut short mid-read is proved by a test that fails without it.
//
// POSIX (ELF) only. The test binary defines the calls below itself
// (fault_seam.cpp is compiled into it alone, never into the library, the
// program, the benchmarks or the fuzz targets); each passes through to the
// C library's own unless an armed fault matches. So the program's own
// binary has none of this, and the faults reach the program's code only
// when it runs inside the test binary: run_in_process runs it there, in a
// child of the test process.
#pragma once

#ifndef _WIN32

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace quillory::testing::faults {

// The calls that can be made to fail. A call the platform layer newly
// makes gets its interposer in fault_seam.cpp and its name here.
enum class Call {
  open,  // open and open64
  openat,
  read,
  pread,
  write,
  fsync,
  fdatasync,
  fstat,
  rename,
  renameat,
  renameat2,
  link,
  linkat,
  unlink,
  unlinkat,
  flock,
  fsetxattr,
  fgetxattr,
  flistxattr,
  fremovexattr,
  fchown,
  fchmod,
  ftruncate,
  close,
};

struct Fault {
  Call call;
  // The nth matching use after arming (1 = the first).
  int nth = 1;
  // When not empty, only uses whose path holds it count: the path given
  // (either of a rename's or link's two, a relative one joined to its
  // directory's), or for a call on a descriptor the file it is open on.
  std::string path_part;
  // When not 0, the call fails with this errno instead of being made.
  int error = 0;
  // When set, runs just before the call, which then proceeds (or fails
  // with `error`). The calls it makes itself are neither counted nor
  // failed.
  std::function<void()> action;
  // The action runs just after the call instead (for close alone: what
  // another program does once the file is closed).
  bool after_call = false;
};

// Arms `fault`; several may be armed at once, and each fires once.
void arm(Fault fault);

// Disarms every fault.
void disarm_all();

// Runs the program's real_main with `arguments` (the program's name is put
// first) in a forked child of this test process, in `dir`, standard input
// from /dev/null, standard output and error captured, after arming
// `faults` in the child alone; gives what it left. The test process must
// have no other thread (see StartedProgram).
// `when_stopped`, if given, is called each time the child stops (SIGTSTP,
// SIGTTIN, SIGTTOU), which is then continued; the child runs in a process
// group of its own, so that such a stop is never discarded as the stop of
// an orphaned group.
ProgramResult run_in_process(const std::filesystem::path& dir,
                             const std::vector<std::string>& arguments,
                             const std::vector<Fault>& faults,
                             const std::function<void()>& when_stopped = {});

}  // namespace quillory::testing::faults

#endif
