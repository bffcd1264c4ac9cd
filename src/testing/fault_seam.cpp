// The test binary's own definitions of the C library calls that the fault
// seam can fail (see fault_seam.h). Each asks whether an armed fault
// matches, runs its action, fails with its error or passes through to the
// next definition of the call (the C library's, or a sanitizer's
// interceptor before it), found once with dlsym(RTLD_NEXT).
#include "testing/fault_seam.h"

#ifndef _WIN32

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/run.h"

namespace quillory::testing::faults {
namespace {

// A fault with its progress: seen counts the calls that matched so far, and fired makes it strike
// once only.
struct Armed {
  Fault fault;
  int seen = 0;
  bool fired = false;
};

// A function-local static is built on first use, so the list exists even when one of the calls
// below is made during static initialisation.
std::vector<Armed>& armed() {
  static std::vector<Armed> list;
  return list;
}

// Set while a fault is being matched or its action runs, so that the calls
// made there pass straight through.
bool busy = false;

// The actions of faults that fired on a call and run once it is made.
std::vector<std::function<void()>>& after_call() {
  static std::vector<std::function<void()>> list;
  return list;
}

void run_after_call() {
  if (after_call().empty()) return;
  busy = true;
  std::vector<std::function<void()>> actions;
  actions.swap(after_call());
  for (const auto& action : actions) action();
  busy = false;
}

// The file a descriptor is open on, as the system names it.
std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. On failure
  // the result is empty, which only a fault without a path_part can match.
  const ssize_t length = ::readlink(link, target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A path given relative to a directory descriptor, joined to it.
std::string path_at(int dir, const char* path) {
  if (path == nullptr) return {};
  // AT_FDCWD is not an open descriptor that path_of could look up, so such a relative path stays
  // as the caller wrote it.
  if (path[0] == '/' || dir == AT_FDCWD) return path;
  return path_of(dir) + "/" + path;
}

// What the call should do: 0 to be made, else the errno to fail with.
int intercept(Call call, const std::string& path, const std::string& other = {}) {
  if (busy || armed().empty()) return 0;
  busy = true;
  int error = 0;
  for (Armed& entry : armed()) {
    const Fault& fault = entry.fault;
    if (entry.fired || fault.call != call) continue;
    if (!fault.path_part.empty() && path.find(fault.path_part) == std::string::npos &&
        other.find(fault.path_part) == std::string::npos) {
      continue;
    }
    if (++entry.seen != fault.nth) continue;
    entry.fired = true;
    if (fault.action && fault.after_call) {
      after_call().push_back(fault.action);
    } else if (fault.action) {
      fault.action();
    }
    if (fault.error != 0) error = fault.error;
  }
  busy = false;
  return error;
}

// A path or name as given, or empty for none.
std::string text(const char* given) { return given != nullptr ? given : ""; }

// Asked first by every wrapper, so that with nothing armed no path is looked up or built.
bool any_armed() { return !busy && !armed().empty(); }

// Looks the name up in the objects after this one in search order; a plain call would come back to
// the wrapper itself. Without a next definition there is nothing to pass the call to, so the
// process aborts.
template <class Function>
Function next(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    std::fprintf(stderr, "fault seam: no %s after the test binary's\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

}  // namespace

void arm(Fault fault) {
  if (fault.after_call && fault.call != Call::close) {
    std::fprintf(stderr, "fault seam: only close runs an action after the call\n");
    std::abort();
  }
  armed().push_back(Armed{std::move(fault)});
}

void disarm_all() { armed().clear(); }

ProgramResult run_in_process(const std::filesystem::path& dir,
                             const std::vector<std::string>& arguments,
                             const std::vector<Fault>& faults,
                             const std::function<void()>& when_stopped) {
  const TempDir captures;
  const std::string out_path = captures.path("stdout");
  const std::string err_path = captures.path("stderr");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (when_stopped && ::setpgid(0, 0) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<std::string> words{"quillory"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    for (const Fault& fault : faults) arm(fault);
    const int status = real_main(static_cast<int>(words.size()), argv.data());
    disarm_all();
    std::fflush(nullptr);
    ::_exit(status);
  }
  ProgramResult result;
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  int wstatus = 0;
  for (;;) {
    if (::waitpid(pid, &wstatus, when_stopped ? WUNTRACED : 0) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return result;
    }
    if (!WIFSTOPPED(wstatus)) break;
    when_stopped();
    ::kill(pid, SIGCONT);
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace quillory::testing::faults

using quillory::testing::faults::Call;
namespace seam = quillory::testing::faults;

// Fails the call with the fault's errno, or passes it on to the next
// definition of `name` with the same arguments.
#define QUILLORY_SEAM_PASS(name, type, ...) QUILLORY_SEAM_PASS_TO(#name, type, __VA_ARGS__)
#define QUILLORY_SEAM_PASS_TO(symbol, type, ...)     \
  static const auto real = seam::next<type>(symbol); \
  return real(__VA_ARGS__)

// The C library's names of the calls whose offsets and times are 64 bits.
// Built with _FILE_OFFSET_BITS=64 (as everything here is), the headers give
// open, openat, pread, ftruncate and fstat the names of their 64-bit forms,
// and with _TIME_BITS=64 on a 32-bit system fstat another name again, so
// that is what the definitions below define, what the program calls and
// what they must pass on to: on a 32-bit system (armhf) the C library's
// open or fstat of the plain names are the 32-bit forms, which would refuse
// a file past 2 GiB or fill in a struct stat of another size.
#if defined(__USE_FILE_OFFSET64)
#define QUILLORY_SEAM_64_NAMES 1
#define QUILLORY_OPEN "open64"
#define QUILLORY_OPENAT "openat64"
#define QUILLORY_PREAD "pread64"
#define QUILLORY_FTRUNCATE "ftruncate64"
#if defined(__USE_TIME_BITS64) && __TIMESIZE != 64
#define QUILLORY_FSTAT "__fstat64_time64"
#else
#define QUILLORY_FSTAT "fstat64"
#endif
#else
#define QUILLORY_OPEN "open"
#define QUILLORY_OPENAT "openat"
#define QUILLORY_PREAD "pread"
#define QUILLORY_FTRUNCATE "ftruncate"
#define QUILLORY_FSTAT "fstat"
#endif

#define QUILLORY_SEAM_CHECK(...)                          \
  if (seam::any_armed()) {                                \
    if (const int error = seam::intercept(__VA_ARGS__)) { \
      errno = error;                                      \
      return -1;                                          \
    }                                                     \
  }

namespace {
using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

// The mode argument of an open that creates, read only when there is one.
mode_t mode_argument(int flags, std::va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}
}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  QUILLORY_SEAM_CHECK(Call::open, seam::text(path));
  QUILLORY_SEAM_PASS_TO(QUILLORY_OPEN, OpenFunction, path, flags, mode);
}

// Where open and openat keep their own names, their 64-bit forms are calls
// of their own (the C++ library's, for one).
#if !defined(QUILLORY_SEAM_64_NAMES)
int open64(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  QUILLORY_SEAM_CHECK(Call::open, seam::text(path));
  QUILLORY_SEAM_PASS(open64, OpenFunction, path, flags, mode);
}
#endif

int openat(int dir, const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  QUILLORY_SEAM_CHECK(Call::openat, seam::path_at(dir, path));
  QUILLORY_SEAM_PASS_TO(QUILLORY_OPENAT, OpenAtFunction, dir, path, flags, mode);
}

#if !defined(QUILLORY_SEAM_64_NAMES)
int openat64(int dir, const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  QUILLORY_SEAM_CHECK(Call::openat, seam::path_at(dir, path));
  QUILLORY_SEAM_PASS(openat64, OpenAtFunction, dir, path, flags, mode);
}
#endif

// Matched by the file behind the descriptor, so reads through several descriptors of one file add
// to the same count.
ssize_t read(int fd, void* into, size_t size) {
  QUILLORY_SEAM_CHECK(Call::read, seam::path_of(fd));
  QUILLORY_SEAM_PASS(read, ssize_t(*)(int, void*, size_t), fd, into, size);
}

ssize_t pread(int fd, void* into, size_t size, off_t offset) {
  QUILLORY_SEAM_CHECK(Call::pread, seam::path_of(fd));
  QUILLORY_SEAM_PASS_TO(QUILLORY_PREAD, ssize_t(*)(int, void*, size_t, off_t), fd, into, size,
                        offset);
}

// A failed write passes none of its bytes on, so the file stays as the earlier writes left it.
ssize_t write(int fd, const void* bytes, size_t size) {
  QUILLORY_SEAM_CHECK(Call::write, seam::path_of(fd));
  QUILLORY_SEAM_PASS(write, ssize_t(*)(int, const void*, size_t), fd, bytes, size);
}

int fsync(int fd) {
  QUILLORY_SEAM_CHECK(Call::fsync, seam::path_of(fd));
  QUILLORY_SEAM_PASS(fsync, int (*)(int), fd);
}

int fdatasync(int fd) {
  QUILLORY_SEAM_CHECK(Call::fdatasync, seam::path_of(fd));
  QUILLORY_SEAM_PASS(fdatasync, int (*)(int), fd);
}

int fstat(int fd, struct stat* info) __THROW {
  QUILLORY_SEAM_CHECK(Call::fstat, seam::path_of(fd));
  QUILLORY_SEAM_PASS_TO(QUILLORY_FSTAT, int (*)(int, struct stat*), fd, info);
}

int rename(const char* from, const char* to) __THROW {
  QUILLORY_SEAM_CHECK(Call::rename, seam::text(from), seam::text(to));
  QUILLORY_SEAM_PASS(rename, int (*)(const char*, const char*), from, to);
}

// Each name is joined to its own directory, since the two descriptors may differ.
int renameat(int from_dir, const char* from, int to_dir, const char* to) __THROW {
  QUILLORY_SEAM_CHECK(Call::renameat, seam::path_at(from_dir, from), seam::path_at(to_dir, to));
  QUILLORY_SEAM_PASS(renameat, int (*)(int, const char*, int, const char*), from_dir, from, to_dir,
                     to);
}

// The three rename calls are separate kinds, so a fault has to be armed for the one the code
// really makes.
int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned int flags) __THROW {
  QUILLORY_SEAM_CHECK(Call::renameat2, seam::path_at(from_dir, from), seam::path_at(to_dir, to));
  QUILLORY_SEAM_PASS(renameat2, int (*)(int, const char*, int, const char*, unsigned int), from_dir,
                     from, to_dir, to, flags);
}

int link(const char* from, const char* to) __THROW {
  QUILLORY_SEAM_CHECK(Call::link, seam::text(from), seam::text(to));
  QUILLORY_SEAM_PASS(link, int (*)(const char*, const char*), from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) __THROW {
  QUILLORY_SEAM_CHECK(Call::linkat, seam::path_at(from_dir, from), seam::path_at(to_dir, to));
  QUILLORY_SEAM_PASS(linkat, int (*)(int, const char*, int, const char*, int), from_dir, from,
                     to_dir, to, flags);
}

int unlink(const char* path) __THROW {
  QUILLORY_SEAM_CHECK(Call::unlink, seam::text(path));
  QUILLORY_SEAM_PASS(unlink, int (*)(const char*), path);
}

int unlinkat(int dir, const char* path, int flags) __THROW {
  QUILLORY_SEAM_CHECK(Call::unlinkat, seam::path_at(dir, path));
  QUILLORY_SEAM_PASS(unlinkat, int (*)(int, const char*, int), dir, path, flags);
}

// An error of EWOULDBLOCK here looks like a lock held elsewhere, without a second process.
int flock(int fd, int operation) __THROW {
  QUILLORY_SEAM_CHECK(Call::flock, seam::path_of(fd));
  QUILLORY_SEAM_PASS(flock, int (*)(int, int), fd, operation);
}

// The attribute's name is the second string, so a path_part can pick out one attribute as well as
// one file.
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) __THROW {
  QUILLORY_SEAM_CHECK(Call::fsetxattr, seam::path_of(fd), seam::text(name));
  QUILLORY_SEAM_PASS(fsetxattr, int (*)(int, const char*, const void*, size_t, int), fd, name,
                     value, size, flags);
}

// A call that only asks for the size counts as well: where code asks first and then reads, nth 2
// strikes the reading.
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) __THROW {
  QUILLORY_SEAM_CHECK(Call::fgetxattr, seam::path_of(fd), seam::text(name));
  QUILLORY_SEAM_PASS(fgetxattr, ssize_t(*)(int, const char*, void*, size_t), fd, name, value, size);
}

ssize_t flistxattr(int fd, char* names, size_t size) __THROW {
  QUILLORY_SEAM_CHECK(Call::flistxattr, seam::path_of(fd));
  QUILLORY_SEAM_PASS(flistxattr, ssize_t(*)(int, char*, size_t), fd, names, size);
}

int fremovexattr(int fd, const char* name) __THROW {
  QUILLORY_SEAM_CHECK(Call::fremovexattr, seam::path_of(fd), seam::text(name));
  QUILLORY_SEAM_PASS(fremovexattr, int (*)(int, const char*), fd, name);
}

// A failed call never reaches the system, so the owner and group stay as they were.
int fchown(int fd, uid_t owner, gid_t group) __THROW {
  QUILLORY_SEAM_CHECK(Call::fchown, seam::path_of(fd));
  QUILLORY_SEAM_PASS(fchown, int (*)(int, uid_t, gid_t), fd, owner, group);
}

int fchmod(int fd, mode_t mode) __THROW {
  QUILLORY_SEAM_CHECK(Call::fchmod, seam::path_of(fd));
  QUILLORY_SEAM_PASS(fchmod, int (*)(int, mode_t), fd, mode);
}

int ftruncate(int fd, off_t length) __THROW {
  QUILLORY_SEAM_CHECK(Call::ftruncate, seam::path_of(fd));
  QUILLORY_SEAM_PASS_TO(QUILLORY_FTRUNCATE, int (*)(int, off_t), fd, length);
}

int close(int fd) {
  QUILLORY_SEAM_CHECK(Call::close, seam::path_of(fd));
  static const auto real = seam::next<int (*)(int)>("close");
  const int result = real(fd);
  const int error = errno;
  seam::run_after_call();
  errno = error;
  return result;
}

}  // extern "C"

#endif
