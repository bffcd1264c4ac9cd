#include "platform/file_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "platform/place_steps.h"
#include "platform/posix/user_name.h"
#include "platform/process.h"

namespace quillory::platform {

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

Error last_error() { return Error::from_system_code(errno); }

int dir_fd(const FilePlace& place) { return static_cast<int>(place.directory().native()); }

FileInfo info_of(const struct stat& s) {
  FileInfo info;
  info.kind = S_ISREG(s.st_mode)   ? FileKind::regular
              : S_ISDIR(s.st_mode) ? FileKind::directory
                                   : FileKind::other;
  info.identity =
      FileIdentity(static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino));
  info.size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
  info.fifo = S_ISFIFO(s.st_mode);
  info.socket = S_ISSOCK(s.st_mode);
  info.names = static_cast<std::uint64_t>(s.st_nlink);
  info.attributes.owner = s.st_uid;
  info.attributes.group = s.st_gid;
  info.attributes.permissions = static_cast<std::uint32_t>(s.st_mode & 0777);
  return info;
}

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.kind == b.kind && a.fifo == b.fifo && a.identity == b.identity;
}

// What stands at `name` in `at` itself, no link followed.
Error name_at(int at, const std::string& name, FileInfo& info) {
  struct stat s;
  if (::fstatat(at, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  info = info_of(s);
  if (S_ISLNK(s.st_mode)) info.kind = FileKind::other;
  return {};
}

int open_at(int at, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Error open_directory(int at, const char* name, FileHandle& directory) {
  const int fd = open_at(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return last_error();
  directory = FileHandle(Handle::from_native(fd));
  return {};
}

Error read_link_at(int at, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(at, name.c_str(), buffer.data(), buffer.size());
    if (got < 0) return last_error();
    // readlinkat cuts a long target short without an error, so a full buffer may hold only part of
    // it. A target of exactly 256 bytes is therefore taken on the second turn, with 512.
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      target = std::move(buffer);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The components of `path` in order; a path that ends in a slash names a
// directory, which a final "." keeps so.
std::vector<std::string> components_of(const std::string& path) {
  // "/usr//lib/" gives usr, lib and ".". Empty pieces are dropped, and so is the leading slash,
  // for which a caller has to test the path itself.
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (path.ends_with('/')) components.push_back(".");
  return components;
}

// A link that a user other than the one running the program could have
// planted leads wherever that user likes: only the process's own and
// root's are followed.
bool trusted_owner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Extended attributes that the new file mirrors: the access ACL and the
// user's own. security.* and trusted.* belong to the system.
bool mirrored(std::string_view name) {
  return name == "system.posix_acl_access" || name.starts_with("user.");
}

Error attribute_names(int fd, std::set<std::string>& names) {
  names.clear();
  std::vector<char> buffer;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      // A file system without extended attributes has none to mirror.
      if (errno == ENOTSUP || errno == ENOSYS) return {};
      return last_error();
    }
    // The extra byte keeps the size above zero: with a size of 0 flistxattr would only measure the
    // list again and copy nothing. A list that outgrew the buffer gives ERANGE and is measured
    // anew.
    buffer.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::flistxattr(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return last_error();
    // The names lie end to end, each closed by a NUL: user.a and user.b start at 0 and 7, and the
    // loop ends at 14.
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(buffer.data() + at);
      at += name.size() + 1;
      if (mirrored(name)) names.insert(name);
    }
    return {};
  }
}

Error attribute_value(int fd, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return last_error();
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return last_error();
    value.resize(static_cast<std::size_t>(got));
    return {};
  }
}

Error mirror_extended_attributes(int source, int target, std::string& attribute) {
  std::set<std::string> wanted, present;
  if (const Error error = attribute_names(source, wanted)) return error;
  if (const Error error = attribute_names(target, present)) return error;
  // The new file may have got an ACL of its own from the directory's
  // default one; the old file's (or none) is what it must have.
  for (const std::string& name : present) {
    if (wanted.count(name)) continue;
    if (::fremovexattr(target, name.c_str()) != 0 && errno != ENODATA) {
      attribute = name;
      return last_error();
    }
  }
  std::string value;
  for (const std::string& name : wanted) {
    attribute = name;
    if (const Error error = attribute_value(source, name, value)) return error;
    if (::fsetxattr(target, name.c_str(), value.data(), value.size(), 0) != 0) return last_error();
  }
  attribute.clear();
  return {};
}

}  // namespace

Error find_place(const std::string& path, FilePlace& place, ForeignLink& refused,
                 bool& missing_directory) {
  place = FilePlace();
  missing_directory = false;
  if (path.empty()) return Error::of(ErrorKind::not_found);
  // No directory open: at "/", whose entries are named by absolute paths
  // (so that an emulator that maps absolute paths, as qemu's -L does, maps
  // these too).
  FileHandle directory;
  std::string shown;  // the directories passed so far, as met
  auto start_from = [&](bool root) -> Error {
    shown = root ? "/" : "";
    directory = FileHandle();
    return root ? Error() : open_directory(AT_FDCWD, ".", directory);
  };
  if (const Error error = start_from(path.starts_with('/'))) return error;
  const std::vector<std::string> first = components_of(path);
  std::deque<std::string> pending(first.begin(), first.end());
  if (pending.empty()) pending.push_back(".");  // "/" itself
  int links = 0;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    const bool at_root = !directory.is_open();
    const int at = at_root ? AT_FDCWD : static_cast<int>(directory.get().native());
    const std::string name = at_root ? "/" + component : component;
    struct stat s;
    if (::fstatat(at, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return last_error();
      if (!pending.empty()) {
        missing_directory = true;
        return last_error();
      }
      place.name_ = component;
      place.shown_path_ = shown + component;
      break;
    }
    if (S_ISLNK(s.st_mode)) {
      if (!trusted_owner(s.st_uid)) {
        refused = {shown + component, s.st_uid, user_name(s.st_uid)};
        return {};
      }
      if (++links > kMostLinks) return Error::of(ErrorKind::too_many_links);
      std::string target;
      if (const Error error = read_link_at(at, name, target)) return error;
      const std::vector<std::string> more = components_of(target);
      pending.insert(pending.begin(), more.begin(), more.end());
      if (target.starts_with('/')) {
        if (const Error error = start_from(true)) return error;
        if (pending.empty()) pending.push_back(".");
      }
      continue;
    }
    if (pending.empty()) {
      const int found = open_at(at, name.c_str(), O_PATH | O_NOFOLLOW);
      if (found >= 0) {
        place.found_ = FileHandle(Handle::from_native(found));
        if (::fstat(found, &s) != 0) return last_error();
      }
      place.name_ = component;
      place.shown_path_ = shown + component;
      place.exists_ = true;
      place.info_ = info_of(s);
      break;
    }
    FileHandle next;
    if (const Error error = open_directory(at, name.c_str(), next)) return error;
    directory = std::move(next);
    shown += component + "/";
  }
  if (!directory.is_open()) {
    if (const Error error = open_directory(AT_FDCWD, "/", directory)) return error;
  }
  // Held readable where it may be, so that it can be listed and flushed.
  const int readable =
      open_at(static_cast<int>(directory.get().native()), ".", O_RDONLY | O_DIRECTORY);
  if (readable >= 0) directory = FileHandle(Handle::from_native(readable));
  struct stat held;
  const bool sticky =
      ::fstat(static_cast<int>(directory.get().native()), &held) == 0 && (held.st_mode & S_ISVTX);
  place.directory_ = std::move(directory);
  place.through_link_ = links > 0;
  place.sticky_ = sticky;
  return {};
}

Error open_found(const FilePlace& place, FileHandle& file, bool& same) {
  const int at = dir_fd(place);
  // Looked at first, so that something else put at the name is not opened
  // at all (a FIFO would not answer, a device might act on the open).
  FileInfo now;
  if (const Error error = name_at(at, place.name(), now)) return error;
  same = same_file(now, place.info());
  if (!same) return {};
  const int fd = open_at(at, place.name().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A link put there since it was looked at.
    if (errno == ELOOP) same = false;
    return same ? last_error() : Error();
  }
  FileHandle opened(Handle::from_native(fd));
  struct stat s;
  if (::fstat(fd, &s) != 0) return last_error();
  same = same_file(info_of(s), place.info());
  if (!same) return {};
  // A device is written as any writer writes it. A FIFO stays without
  // waiting, so that its writes wait for the reader only as long as the
  // writer allows (write_all's limit): a reader that holds it open and
  // never reads must not hold the run.
  if (!S_ISFIFO(s.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  file = std::move(opened);
  return {};
}

Error may_create_beside(const FilePlace& place) {
  // The effective user decides, as for the create itself (root may write a
  // directory of mode 0555, not one on a read-only mount).
  if (::faccessat(dir_fd(place), ".", W_OK | X_OK, AT_EACCESS) != 0) return last_error();
  return {};
}

Error regular_files_beside(const FilePlace& place,
                           const std::function<bool(std::string_view)>& which,
                           std::vector<std::string>& names) {
  names.clear();
  const int listed = open_at(dir_fd(place), ".", O_RDONLY | O_DIRECTORY);
  if (listed < 0) return last_error();
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    const Error error = last_error();
    ::close(listed);
    return error;
  }
  while (const dirent* entry = ::readdir(entries)) {
    FileInfo info;
    if (which(entry->d_name) && !name_at(dir_fd(place), entry->d_name, info) &&
        info.kind == FileKind::regular) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(entries);
  return {};
}

Error remove_regular_beside(const FilePlace& place, const std::string& name) {
  FileInfo info;
  if (name_at(dir_fd(place), name, info) || info.kind != FileKind::regular) return {};
  if (::unlinkat(dir_fd(place), name.c_str(), 0) != 0 && errno != ENOENT) return last_error();
  return {};
}

Error create_beside(const FilePlace& place, const std::string& name, FileHandle& file) {
  const int fd = open_at(dir_fd(place), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return last_error();
  file = FileHandle(Handle::from_native(fd));
  return {};
}

Error rename_beside(const FilePlace& place, const std::string& from, const std::string& to) {
  if (::renameat(dir_fd(place), from.c_str(), dir_fd(place), to.c_str()) != 0) {
    return last_error();
  }
  return {};
}

Error remove_beside(const FilePlace& place, const std::string& name) {
  if (::unlinkat(dir_fd(place), name.c_str(), 0) != 0) return last_error();
  return {};
}

int remove_beside_on_interruption(const FilePlace& place, const std::string& name) {
  return remove_on_interruption(name, Handle::from_native(dir_fd(place)));
}

Error StagedFile::take_over(Handle old, const FileAttributes& attributes, Part& part,
                            std::string& attribute) {
  part = Part::owner;
  if (const Error error = take_owner(file_.get(), attributes)) return error;
  part = Part::attribute;
  if (old.valid()) {
    if (const Error error = mirror_extended_attributes(
            static_cast<int>(old.native()), static_cast<int>(file_.get().native()), attribute)) {
      return error;
    }
  }
  // The permissions last: setting an ACL sets them too.
  part = Part::permissions;
  return take_permissions(file_.get(), attributes);
}

namespace {

int dir_of(const Committing& step) { return dir_fd(step.place()); }

Error plain_rename(Committing& step, Committing::Old how) {
  if (const Error error = rename_beside(step.place(), step.staged_name(), step.place().name())) {
    return error;
  }
  step.old = how;
  step.staged_gone();
  return {};
}

}  // namespace

Error Committing::replace() {
  const int at = dir_of(*this);
  const char* target = place().name().c_str();
  FileInfo there;
  const Error looked = name_at(at, target, there);
  if (looked && !looked.is(ErrorKind::not_found)) return looked;
  // An exchange would take a directory as it takes a file.
  if (!looked && there.kind == FileKind::directory) return Error::of(ErrorKind::is_directory);
  if (looked) return plain_rename(*this, Old::none);
  // The old file is kept aside under the kept name from the moment it
  // leaves its own: the staged file takes that name before the exchange.
  const std::string staged = staged_name();
  if (const Error error = rename_staged(kept())) return error;
  if (::renameat2(at, staged_name().c_str(), at, target, RENAME_EXCHANGE) == 0) {
    old = Old::kept;
    staged_gone();
    return {};
  }
  if (errno == ENOENT) return plain_rename(*this, Old::none);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
  // No exchange here (NFS, FAT, some FUSE mounts): a second name keeps the
  // old file while the new one is renamed over the first.
  if (const Error error = rename_staged(staged)) return error;
  if (::linkat(at, target, at, kept().c_str(), 0) != 0) {
    if (errno == ENOENT) return plain_rename(*this, Old::none);
    if (errno == EPERM || errno == ENOTSUP || errno == ENOSYS || errno == EMLINK ||
        errno == EINVAL) {
      return plain_rename(*this, Old::unguarded);
    }
    return last_error();
  }
  if (const Error error = plain_rename(*this, Old::kept)) {
    (void)::unlinkat(at, kept().c_str(), 0);
    return error;
  }
  return {};
}

Error Committing::put_back() {
  const int at = dir_of(*this);
  switch (old) {
    case Old::kept:
      if (::renameat(at, kept().c_str(), at, place().name().c_str()) != 0) {
        return last_error();
      }
      return {};
    case Old::none:
      if (::unlinkat(at, place().name().c_str(), 0) != 0) return last_error();
      return {};
    case Old::unguarded:
      break;
  }
  return Error::from_system_code(ENOTSUP);
}

Error Committing::flush() {
  // A directory held by its path alone (no read permission) cannot be
  // flushed by this process; a file system that cannot flush reports
  // EINVAL.
  const int at = dir_of(*this);
  if (::fcntl(at, F_GETFL) & O_PATH) return {};
  if (::fsync(at) != 0 && errno != EINVAL) return last_error();
  return {};
}

Error Committing::drop_old() {
  if (old != Old::kept) return {};
  if (::unlinkat(dir_of(*this), kept().c_str(), 0) != 0 && errno != ENOENT) return last_error();
  return {};
}

bool Committing::same_directory(const Committing& other) const {
  struct stat a, b;
  return ::fstat(dir_of(*this), &a) == 0 && ::fstat(dir_of(other), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace quillory::platform
