#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/user_name.h"

// Offsets and sizes of 64 bits on every system: a 32-bit one is built with
// _FILE_OFFSET_BITS=64 (CMakeLists.txt), without which its off_t would end
// a log at 2 GiB.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64");

namespace quillory::platform {
namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;
// Leaves out the set-ID and sticky bits, so they are neither reported by info_of nor copied or
// compared by take_permissions.
constexpr mode_t kPermissionBits = 0777;

int fd_of(Handle handle) { return static_cast<int>(handle.native()); }

Error last_error() { return Error::from_system_code(errno); }

int open_flags(OpenFor purpose) {
  // O_CLOEXEC keeps the descriptor from programs started later; O_NOCTTY keeps an opened terminal
  // from becoming the controlling one.
  constexpr int kAlways = O_CLOEXEC | O_NOCTTY;
  switch (purpose) {
    case OpenFor::reading:
      return kAlways | O_RDONLY;
    case OpenFor::reading_without_waiting:
      // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting for
      // one.
      return kAlways | O_RDONLY | O_NONBLOCK;
    case OpenFor::reading_shared:
      // The system never locks files against other readers or writers.
      return kAlways | O_RDONLY;
    case OpenFor::writing:
      return kAlways | O_WRONLY | O_CREAT | O_TRUNC;
    case OpenFor::updating:
      return kAlways | O_RDWR | O_CREAT;
    case OpenFor::adding:
      // Neither O_TRUNC nor O_APPEND: the old content stays, but writing starts at offset 0 unless
      // the caller seeks to the end first.
      return kAlways | O_WRONLY | O_CREAT;
    case OpenFor::rewriting:
      return kAlways | O_WRONLY | O_TRUNC;
    case OpenFor::checking_writable:
      return kAlways | O_WRONLY;
    case OpenFor::creating_new:
      return kAlways | O_WRONLY | O_CREAT | O_EXCL;
    case OpenFor::creating_private:
      // O_EXCL fails on any name that exists, a link too, dangling or not.
      return kAlways | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenFor::reading_in_place:
      return kAlways | O_RDONLY | O_NONBLOCK;
    case OpenFor::writing_in_place:
      return kAlways | O_WRONLY | O_NONBLOCK;
    case OpenFor::updating_in_place:
      return kAlways | O_RDWR | O_NONBLOCK;
  }
  return kAlways | O_RDONLY;
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  return FileKind::other;
}

FileInfo info_of(const struct stat& s) {
  FileInfo info;
  info.kind = kind_of(s.st_mode);
  info.identity =
      FileIdentity(static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino));
  info.size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
  info.fifo = S_ISFIFO(s.st_mode);
  info.socket = S_ISSOCK(s.st_mode);
  info.names = static_cast<std::uint64_t>(s.st_nlink);
  info.attributes.owner = s.st_uid;
  info.attributes.group = s.st_gid;
  info.attributes.permissions = static_cast<std::uint32_t>(s.st_mode & kPermissionBits);
  return info;
}

// Everything up to and including the last slash: where a relative link
// points from.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Error read_link(const std::string& link, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return last_error();
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      target = std::move(buffer);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

Error FileHandle::close() noexcept {
  if (!handle_.valid()) return {};
  // The handle is emptied before the close, so a second call does nothing even if this one fails.
  // The number may by then belong to another file.
  const int fd = fd_of(std::exchange(handle_, {}));
  // Linux releases the descriptor even when close reports EINTR; what was
  // written is in the file then.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

Error open_file(const std::string& path, OpenFor purpose, FileHandle& file, LinkAtEnd link) {
  const int flags = open_flags(purpose) | (link == LinkAtEnd::refused ? O_NOFOLLOW : 0);
  int fd;
  do {
    // The umask is taken off these modes: with 002, 0666 gives 0664, while 0644 stays 0644 and the
    // group cannot write.
    fd = ::open(path.c_str(), flags, purpose == OpenFor::creating_private ? 0644 : 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  FileHandle opened(Handle::from_native(fd));
  struct stat info;
  if (::fstat(fd, &info) != 0) return last_error();
  // The system lets a directory be opened for reading, so that case has to be caught here.
  if (S_ISDIR(info.st_mode)) return Error::of(ErrorKind::is_directory);
  file = std::move(opened);
  return {};
}

// The id of a process that holds a lock on the file of `fd`, as
// /proc/locks shows it (Linux; elsewhere there is no such file), or 0. Its
// lines read "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF", the device
// as hexadecimal major and minor numbers; a waiting lock's line has "->"
// after its number, and a holder outside this process's view of the
// process ids is shown as 0 or -1.
std::uint64_t lock_holder_of(int fd) {
  struct stat file;
  if (::fstat(fd, &file) != 0) return 0;
  int locks;
  do {
    locks = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  } while (locks < 0 && errno == EINTR);
  if (locks < 0) return 0;
  FileHandle held(Handle::from_native(locks));
  std::string text;
  char piece[4096];
  for (;;) {
    const ssize_t n = ::read(locks, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(piece, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    char waiting[3] = {};
    long long pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %2s", waiting) == 1 && waiting == std::string("->")) {
      continue;
    }
    if (std::sscanf(line.c_str(), "%*d: %*s %*s %*s %lld %x:%x:%llu", &pid, &major_number,
                    &minor_number, &inode) != 4) {
      continue;
    }
    if (pid > 0 && major_number == major(file.st_dev) && minor_number == minor(file.st_dev) &&
        inode == static_cast<unsigned long long>(file.st_ino)) {
      return static_cast<std::uint64_t>(pid);
    }
  }
  return 0;
}

Error lock_current_directory(const std::string&, FileHandle& lock, bool& taken,
                             LockHolder& holder) {
  // The settings file is not involved: the lock is the directory's, whatever
  // file stands under that name meanwhile.
  int fd;
  do {
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  FileHandle directory(Handle::from_native(fd));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      taken = true;
      lock = std::move(directory);
      return {};
    }
    if (errno == EWOULDBLOCK) {
      taken = false;
      holder = {false, lock_holder_of(fd)};
      return {};
    }
    if (errno != EINTR) return last_error();
  }
}

bool is_symbolic_link(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// got may be less than size before the end of the file; for a size above 0, a got of 0 means the
// end.
Error read_some(Handle file, char* into, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd_of(file), into, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return last_error();
  }
}

Error wait_until_readable(Handle file, int limit_milliseconds, bool& ready) {
  pollfd wanted{fd_of(file), POLLIN, 0};
  for (;;) {
    const int n = ::poll(&wanted, 1, limit_milliseconds);
    if (n >= 0) {
      // POLLHUP (the writer has gone) and POLLERR are for the read to tell.
      ready = n > 0;
      return {};
    }
    // An interrupted wait ends early, which a caller that waits again
    // takes as a wait that timed out.
    if (errno == EINTR) {
      ready = false;
      return {};
    }
    return last_error();
  }
}

// pread leaves the file position alone, so it can be mixed with read_some. It needs a file that
// can seek; a pipe fails.
Error read_at(Handle file, std::uint64_t offset, char* into, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::pread(fd_of(file), into, size, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return last_error();
  }
}

namespace {

std::int64_t monotonic_milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

Error write_all(Handle file, std::string_view bytes, std::size_t* written,
                int wait_limit_milliseconds) {
  const std::size_t total = bytes.size();
  auto report = [&](Error error) {
    if (written) *written = total - bytes.size();
    return error;
  };
  const bool limited = wait_limit_milliseconds >= 0;
  const std::int64_t deadline = limited ? monotonic_milliseconds() + wait_limit_milliseconds : 0;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_of(file), bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put == 0) {
      return report(Error::of(ErrorKind::input_output));
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      int timeout = -1;
      if (limited) {
        const std::int64_t left = deadline - monotonic_milliseconds();
        if (left <= 0) return report(Error::of(ErrorKind::no_reader));
        timeout = static_cast<int>(left);
      }
      pollfd wait{fd_of(file), POLLOUT, 0};
      if (::poll(&wait, 1, timeout) < 0 && errno != EINTR) return report(last_error());
    } else {
      // With SIGXFSZ ignored, a file-size limit arrives here as EFBIG.
      return report(last_error());
    }
  }
  return report({});
}

Error seek_to_end(Handle file, std::uint64_t& end) {
  const off_t at = ::lseek(fd_of(file), 0, SEEK_END);
  if (at < 0) return last_error();
  end = static_cast<std::uint64_t>(at);
  return {};
}

Error seek_to(Handle file, std::uint64_t offset) {
  if (::lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
  return {};
}

Error sync_to_disk(Handle file) {
  // A file system that cannot flush reports EINVAL.
  if (::fsync(fd_of(file)) != 0 && errno != EINVAL) return last_error();
  return {};
}

Error file_info(Handle file, FileInfo& info) {
  struct stat s;
  if (::fstat(fd_of(file), &s) != 0) return last_error();
  info = info_of(s);
  return {};
}

bool size_means_nothing(Handle file) {
#if defined(__linux__)
  // The magic numbers of linux/magic.h.
  constexpr long kProcFileSystem = 0x9fa0;
  constexpr long kSysFileSystem = 0x62656572;
  struct statfs s;
  if (::fstatfs(fd_of(file), &s) != 0) return false;
  const auto type = static_cast<long>(s.f_type);
  return type == kProcFileSystem || type == kSysFileSystem;
#else
  (void)file;
  return false;
#endif
}

Error path_info(const std::string& path, FileInfo& info) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) return last_error();
  info = info_of(s);
  return {};
}

// Does not follow a final link, unlike path_info: a link comes out with the kind other and its own
// identity.
Error name_info(const std::string& path, FileInfo& info) {
  struct stat s;
  if (::lstat(path.c_str(), &s) != 0) return last_error();
  info = info_of(s);
  return {};
}

// The file position does not move. Unless the caller seeks back, the next write lands at the old
// offset and leaves zeros before it.
Error truncate_file(Handle file) {
  for (;;) {
    if (::ftruncate(fd_of(file), 0) == 0) return {};
    if (errno != EINTR) return last_error();
  }
}

// A dangling link gives its missing target with exists false, so a file created there appears
// where the link points. Forty links are followed, and the next one is an error.
Error resolve_links(const std::string& path, ResolvedPath& resolved) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat s;
    if (::lstat(current.c_str(), &s) != 0) {
      // A missing directory on the way shows when the file is created.
      if (errno != ENOENT) return last_error();
      resolved = {current, false, {}};
      return {};
    }
    if (!S_ISLNK(s.st_mode)) {
      resolved = {current, true, info_of(s)};
      return {};
    }
    if (links == kMostLinks) return Error::of(ErrorKind::too_many_links);
    std::string link;
    if (const Error error = read_link(current, link)) return error;
    // A relative target counts from the link's directory: "conf/app" leading to "../x" becomes
    // "conf/../x".
    current = link.starts_with('/') ? link : directory_of(current) + link;
  }
}

char path_separator() { return '/'; }

bool names_keep_trailing_blanks() { return true; }

// Counts the last slash as well: "a/b.txt" gives 2, "b.txt" gives 0.
std::size_t directory_length(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

Error delete_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

Error delete_open_file(Handle, const std::string& path) { return delete_file(path); }

bool owned_by_this_user(const FileInfo& info) { return info.attributes.owner == ::geteuid(); }

std::string owner_text(const FileInfo& info) {
  const auto uid = static_cast<uid_t>(info.attributes.owner);
  std::string text = "uid " + std::to_string(uid);
  if (const std::string name = user_name(uid); !name.empty()) text += ", " + name;
  return text;
}

bool removal_needs_ownership(const std::string& directory, const FileInfo& info) {
  struct stat s;
  if (::stat(directory.empty() ? "." : directory.c_str(), &s) != 0) return false;
  const uid_t self = ::geteuid();
  return (s.st_mode & S_ISVTX) != 0 && self != 0 && s.st_uid != self &&
         info.attributes.owner != self;
}

// Only a failed fstat is reported. A change of owner that was not allowed still returns success,
// so a caller that depends on it has to ask file_info.
Error take_owner(Handle file, const FileAttributes& attributes) {
  struct stat now;
  if (::fstat(fd_of(file), &now) != 0) return last_error();
  const auto owner = static_cast<uid_t>(attributes.owner);
  const auto group = static_cast<gid_t>(attributes.group);
  if (now.st_uid != owner || now.st_gid != group) {
    // Only a privileged process may give the file away; anyone may hand it
    // to one of their own groups. Where neither is allowed the file stays
    // ours.
    if (::fchown(fd_of(file), owner, group) != 0)
      (void)::fchown(fd_of(file), static_cast<uid_t>(-1), group);
  }
  return {};
}

Error take_permissions(Handle file, const FileAttributes& attributes) {
  const auto wanted = static_cast<mode_t>(attributes.permissions & kPermissionBits);
  if (::fchmod(fd_of(file), wanted) == 0) return {};
  // Some file systems (FAT) have fixed permissions and refuse any change.
  const Error error = last_error();
  struct stat now;
  // The refusal does not matter if the bits are already as wanted: on a mount fixed at 0755,
  // asking for 0755 succeeds and asking for 0644 returns the error of fchmod.
  if (::fstat(fd_of(file), &now) != 0 || (now.st_mode & kPermissionBits) != wanted) return error;
  return {};
}

namespace {

std::string current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    // ERANGE means that the buffer is too small; other failures, such as a current directory that
    // has been removed, give an empty string.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Pushes the components of `path` so that the first is popped first.
void push_components(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) components.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (auto it = components.rbegin(); it != components.rend(); ++it) pending.push_back(*it);
}

std::string joined(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& c : components) path += "/" + c;
  return path.empty() ? "/" : path;
}

}  // namespace

// Moves components from pending to resolved, replacing links by their targets. In /w, with l
// leading to ../d, "l/f" becomes "..", d, f; the ".." drops w, and the result is "/d/f". No error
// is reported for a missing part or too many links.
std::string absolute_path(const std::string& path) {
  std::vector<std::string> resolved;
  std::vector<std::string> pending;
  if (!path.starts_with('/')) {
    const std::string here = current_directory();
    if (here.empty()) return {};
    push_components(here, resolved);
    // push_components leaves /home/u as u, home; resolved needs the outermost directory first.
    std::reverse(resolved.begin(), resolved.end());
  }
  push_components(path, pending);
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      // The links before it have already been replaced, so this goes to the real parent. At the
      // root it stays there.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    if (!missing) {
      const std::string here = joined(resolved) + (resolved.empty() ? "" : "/") + component;
      struct stat info;
      if (::lstat(here.c_str(), &info) != 0) {
        // Stays set for the rest of the walk, so nothing after this is looked up. An lstat that
        // fails for another reason, such as no permission, counts as well.
        missing = true;
      } else if (S_ISLNK(info.st_mode) && links < kMostLinks) {
        // After 40 links, or if the link cannot be read, the component is kept like an ordinary
        // name, so a loop of links comes to an end.
        std::string target;
        if (!read_link(here, target)) {
          ++links;
          if (target.starts_with('/')) resolved.clear();
          push_components(target, pending);
          continue;
        }
      }
    }
    resolved.push_back(std::move(component));
  }
  return joined(resolved);
}

Error directory_entries(const std::string& directory, std::vector<std::string>& names) {
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return last_error();
  std::vector<std::string> found;
  // readdir returns null both at the end and on an error; only an errno cleared before each call
  // tells them apart.
  errno = 0;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") found.emplace_back(name);
    errno = 0;
  }
  const Error error = errno != 0 ? last_error() : Error{};
  ::closedir(listing);
  if (error) return error;
  // names is replaced only after a complete listing, in the order the system gives.
  names = std::move(found);
  return {};
}

// Adding a name takes both write and search permission on the directory. The answer holds for this
// moment only, so the create can still fail.
Error may_create_in(const std::string& directory) {
  // The effective user decides, as for the create itself (root may write a
  // directory of mode 0555, not one on a read-only mount).
  if (::faccessat(AT_FDCWD, directory.empty() ? "." : directory.c_str(), W_OK | X_OK, AT_EACCESS) !=
      0) {
    return last_error();
  }
  return {};
}

}  // namespace quillory::platform
