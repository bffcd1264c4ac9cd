#include "bulletin/bulletin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "records/failure.h"

namespace quillory {
namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;
constexpr int kTemporaryNameAttempts = 100;
// Keeps the temporary file's name below the system's limit of 255 bytes.
constexpr std::size_t kMostKeptNameBytes = 200;
constexpr mode_t kPermissionBits = 0777;

// Everything up to and including the last slash: where a relative link
// points from, and where the temporary file goes. Empty for a plain name,
// which names a file in the current directory.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Failures all name the configured path; a link's target is added when the
// two differ, because that is where the file really is.
class Failing {
 public:
  explicit Failing(const std::string& path) : path_(path) {}
  void set_target(const std::string& target) {
    detail_ = target == path_ ? std::string() : "symbolic link to " + quoted_path(target);
  }
  [[noreturn]] void fail(const char* what, int error, const std::string& extra = {}) const {
    std::string detail = detail_;
    if (!extra.empty()) detail += (detail.empty() ? "" : "; ") + extra;
    throw Failure(what, path_, error, detail);
  }

 private:
  const std::string& path_;
  std::string detail_;
};

struct Target {
  std::string path;
  std::optional<struct stat> info;  // empty: there is no file there yet
};

std::string read_link(const std::string& link, const Failing& failing) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) failing.fail("cannot open {} for writing", errno);
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Follows symbolic links from `path` to the file they finally name, which
// need not exist.
Target resolve(const std::string& path, const Failing& failing) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0) {
      // A missing directory on the way shows when the file is created.
      if (errno == ENOENT) return {current, std::nullopt};
      failing.fail("cannot open {} for writing", errno);
    }
    if (!S_ISLNK(info.st_mode)) return {current, info};
    if (links == kMostLinks) failing.fail("cannot open {} for writing", ELOOP);
    const std::string link = read_link(current, failing);
    current = link.starts_with('/') ? link : directory_of(current) + link;
  }
}

void write_all(int fd, std::string_view content, const Failing& failing) {
  while (!content.empty()) {
    const ssize_t put = ::write(fd, content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      // With SIGXFSZ ignored, a file-size limit arrives here as EFBIG.
      failing.fail("cannot write", errno);
    }
    if (put == 0) failing.fail("cannot write", EIO);
    content.remove_prefix(static_cast<std::size_t>(put));
  }
}

void close_checked(int fd, const Failing& failing) {
  // Linux releases the descriptor even when close reports EINTR; what was
  // written is in the file then.
  if (::close(fd) != 0 && errno != EINTR) failing.fail("cannot write", errno);
}

void write_in_place(const std::string& path, std::string_view content, const Failing& failing) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) failing.fail("cannot open {} for writing", errno);
  try {
    write_all(fd, content, failing);
  } catch (...) {
    ::close(fd);
    throw;
  }
  close_checked(fd, failing);
}

std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The new bulletin while it is written: created beside the target, removed
// again unless it was renamed over the target.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, bool target_exists, const Failing& failing) {
    static std::uint64_t counter = 0;
    const std::string stem =
        directory_of(target) + "." + name_of(target).substr(0, kMostKeptNameBytes) + ".";
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::uint64_t bits = mixed(now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter);
      std::string name = stem;
      for (int i = 0; i < 6; ++i, bits /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[bits % 36];
      // 0666 so that the system applies the umask (or the directory's
      // default ACL) exactly as for any plainly created file.
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ >= 0) {
        path_ = std::move(name);
        return;
      }
      if (errno != EEXIST) break;
    }
    const std::string directory = directory_of(target).empty() ? "." : directory_of(target);
    failing.fail("cannot create", errno,
                 target_exists ? "temporary file in " + quoted_path(directory) : std::string());
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  void close(const Failing& failing) {
    const int fd = fd_;
    fd_ = -1;
    close_checked(fd, failing);
  }
  // The file now is the target; nothing is left to remove.
  void keep() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// The new file takes the place of the old one, so it takes its owner, group
// and permission bits with it; a new file keeps those it was created with.
void copy_attributes(int fd, const struct stat& old, const Failing& failing) {
  struct stat now;
  if (::fstat(fd, &now) != 0) failing.fail("cannot write", errno);
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Only a privileged run may give the file away; anyone may hand it to
    // one of their own groups. Where neither is allowed the new file stays
    // ours, with the old file's permission bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  const mode_t wanted = old.st_mode & kPermissionBits;
  if (::fchmod(fd, wanted) != 0) {
    // Some file systems (FAT) have fixed permissions and refuse any change;
    // that is no failure when the new file already has the old one's bits.
    const int error = errno;
    if (::fstat(fd, &now) != 0 || (now.st_mode & kPermissionBits) != wanted) {
      failing.fail("cannot set the permissions of", error);
    }
  }
}

}  // namespace

void replace_bulletin(const std::string& path, std::string_view content) {
  Failing failing(path);
  if (path.empty())
    failing.fail("cannot open {} for writing", ENOENT, "the bulletin path is empty");

  const Target target = resolve(path, failing);
  failing.set_target(target.path);
  if (target.info) {
    if (S_ISDIR(target.info->st_mode)) failing.fail("cannot open {} for writing", EISDIR);
    if (!S_ISREG(target.info->st_mode)) {
      write_in_place(target.path, content, failing);
      return;
    }
    // A bulletin that the system would not let us open for writing stays a
    // failure, even though the rename would not need that.
    const int probe = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) failing.fail("cannot open {} for writing", errno);
    ::close(probe);
  }

  TemporaryFile temporary(target.path, target.info.has_value(), failing);
  if (target.info) copy_attributes(temporary.fd(), *target.info, failing);
  write_all(temporary.fd(), content, failing);
  // The board reads the bulletin from the page cache either way; the flush
  // is for a crash soon after the rename, which could otherwise leave an
  // empty file where yesterday's bulletin was. Two small files a day make
  // its cost negligible. A file system that cannot flush (EINVAL) is left
  // as it is.
  if (::fsync(temporary.fd()) != 0 && errno != EINVAL) failing.fail("cannot write", errno);
  temporary.close(failing);
  if (::rename(temporary.path().c_str(), target.path.c_str()) != 0) {
    failing.fail("cannot replace", errno);
  }
  temporary.keep();
}

}  // namespace quillory
