/*
 * Finds the directory and name that a path finally leads to, then creates, opens, replaces and
 * removes files there. find_place comes first: it walks the path one component at a time, follows
 * links itself and leaves an open directory in the FilePlace. The later calls name files relative
 * to that descriptor and not by the path, so a directory renamed or swapped in the meantime does
 * not divert them. replace_keeping_old fills a Replacement, which tells put_back how to undo the
 * step or drop_old what to delete.
 */
#include "platform/file_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace quillory::platform {

// Gives the functions here their way to the fields of a FilePlace. set leaves the directory alone,
// as find_place moves that in at its very end; fd only lends the number, which the place goes on
// owning.
class PlaceAccess {
 public:
  static FileHandle& directory(FilePlace& place) { return place.directory_; }
  static int fd(const FilePlace& place) {
    return static_cast<int>(place.directory_.get().native());
  }
  static void set(FilePlace& place, std::string name, std::string shown, bool exists,
                  const FileInfo& info) {
    place.name_ = std::move(name);
    place.shown_path_ = std::move(shown);
    place.exists_ = exists;
    place.info_ = info;
  }
};

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

Error last_error() { return Error::from_system_code(errno); }

int dir_fd(const FilePlace& place) { return PlaceAccess::fd(place); }

// Only the nine rwx bits are kept: a mode of 0104755 gives permissions 0755, without the
// set-user-ID bit.
FileInfo info_of(const struct stat& s) {
  FileInfo info;
  info.kind = S_ISREG(s.st_mode)   ? FileKind::regular
              : S_ISDIR(s.st_mode) ? FileKind::directory
                                   : FileKind::other;
  info.identity =
      FileIdentity(static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino));
  info.size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
  info.attributes.owner = s.st_uid;
  info.attributes.group = s.st_gid;
  info.attributes.permissions = static_cast<std::uint32_t>(s.st_mode & 0777);
  return info;
}

// O_PATH needs no read permission on the directory itself, so one that may be crossed but not
// listed still opens. O_NOFOLLOW with O_DIRECTORY makes a link put at the name after the fstatat
// in find_place fail here instead of being followed.
Error open_directory(int at, const char* name, FileHandle& directory) {
  int fd;
  do {
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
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

std::string user_name(uid_t uid) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 1024 bytes up to 1 MiB. An entry that does not fit even there gives
    // an empty name, as does a user without an entry.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found ? std::string(found->pw_name) : std::string();
  }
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

}  // namespace

// A refused link is no error: the result is success, with refused filled in and place still reset,
// so the caller has to look at more than the Error. missing_directory is set when a component
// before the last is absent, as in "gone/file"; if only the last is absent, the place is valid and
// its exists is false.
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
  // The components still to walk, next one first. A link's target goes in front of the rest: if
  // link leads to x/y, "link/b" continues as x, y, b.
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
      // More follows, so this had to be a directory. That holds for "new/" too, because of its
      // added ".".
      if (!pending.empty()) {
        missing_directory = true;
        return last_error();
      }
      PlaceAccess::set(place, component, shown + component, false, {});
      break;
    }
    if (S_ISLNK(s.st_mode)) {
      if (!trusted_owner(s.st_uid)) {
        refused = {shown + component, s.st_uid, user_name(s.st_uid)};
        return {};
      }
      // Counted over the whole walk: the 41st link ends it, which also stops a loop of links.
      if (++links > kMostLinks) return Error::of(ErrorKind::too_many_links);
      std::string target;
      if (const Error error = read_link_at(at, name, target)) return error;
      const std::vector<std::string> more = components_of(target);
      pending.insert(pending.begin(), more.begin(), more.end());
      // An absolute target starts over at the root. A relative one goes on from the directory that
      // holds the link, which is still the current one.
      if (target.starts_with('/')) {
        if (const Error error = start_from(true)) return error;
        if (pending.empty()) pending.push_back(".");
      }
      continue;
    }
    if (pending.empty()) {
      PlaceAccess::set(place, component, shown + component, true, info_of(s));
      break;
    }
    FileHandle next;
    if (const Error error = open_directory(at, name.c_str(), next)) return error;
    directory = std::move(next);
    shown += component + "/";
  }
  // For a path such as "/file" no directory has been opened yet, but the later calls need a
  // descriptor.
  if (!directory.is_open()) {
    if (const Error error = open_directory(AT_FDCWD, "/", directory)) return error;
  }
  // Held readable where it may be, so that it can be listed and flushed.
  int readable;
  // "." is opened from the held descriptor, so it is the same directory even if its path has
  // changed. If that fails, the O_PATH descriptor stays and still serves the calls that take a
  // name.
  do {
    readable = ::openat(static_cast<int>(directory.get().native()), ".",
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (readable < 0 && errno == EINTR);
  if (readable >= 0) directory = FileHandle(Handle::from_native(readable));
  PlaceAccess::directory(place) = std::move(directory);
  return {};
}

Error create_beside(const FilePlace& place, const std::string& name, FileHandle& file) {
  int fd;
  do {
    fd = ::openat(dir_fd(place), name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  file = FileHandle(Handle::from_native(fd));
  return {};
}

// Without O_CREAT a missing file is an error, and a link put at the name since find_place fails
// with ELOOP. info comes from the opened descriptor, so it describes this very file; after
// OpenFor::rewriting that is the file already emptied.
Error open_at_place(const FilePlace& place, OpenFor purpose, FileHandle& file, FileInfo& info) {
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (purpose == OpenFor::rewriting) flags |= O_TRUNC;
  if (purpose == OpenFor::reading) flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = ::openat(dir_fd(place), place.name().c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  FileHandle opened(Handle::from_native(fd));
  struct stat s;
  if (::fstat(fd, &s) != 0) return last_error();
  info = info_of(s);
  file = std::move(opened);
  return {};
}

Error remove_beside(const FilePlace& place, const std::string& name) {
  if (::unlinkat(dir_fd(place), name.c_str(), 0) != 0) return last_error();
  return {};
}

int remove_beside_on_interruption(const FilePlace& place, const std::string& name) {
  return remove_on_interruption(name,
                                place.found() ? Handle::from_native(dir_fd(place)) : Handle());
}

// Tries three ways in turn. An exchange swaps both names in one step, and the old file then bears
// the name from. Failing that, a hard link keeps the old file as spare before the rename. Where no
// link can be made either, a plain rename gives the old file up and reports unguarded. how is
// written only on success.
Error replace_keeping_old(const FilePlace& place, const std::string& from, const std::string& spare,
                          Replacement& how) {
  const int at = dir_fd(place);
  const char* name = place.name().c_str();
  struct stat s;
  // A directory put at the name since the place was found would be
  // exchanged like a file; it is refused as a rename over it would be.
  if (::fstatat(at, name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode)) {
    return Error::of(ErrorKind::is_directory);
  }
  auto plain_rename = [&](Replacement::Old old) -> Error {
    if (::renameat(at, from.c_str(), at, name) != 0) return last_error();
    how = {old, {}};
    return {};
  };
  if (::renameat2(at, from.c_str(), at, name, RENAME_EXCHANGE) == 0) {
    how = {Replacement::Old::kept, from};
    return {};
  }
  if (errno == ENOENT) return plain_rename(Replacement::Old::none);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
  // No exchange here (NFS, FAT, some FUSE mounts): a second name keeps the
  // old file while the new one is renamed over the first.
  if (::linkat(at, name, at, spare.c_str(), 0) != 0) {
    if (errno == ENOENT) return plain_rename(Replacement::Old::none);
    // These codes mean that no second name can be had here. Others, such as EEXIST for a spare
    // already there, stop before anything has changed.
    if (errno == EPERM || errno == ENOTSUP || errno == ENOSYS || errno == EMLINK ||
        errno == EINVAL) {
      return plain_rename(Replacement::Old::unguarded);
    }
    return last_error();
  }
  if (::renameat(at, from.c_str(), at, name) != 0) {
    // Saved first, as the unlinkat may change errno.
    const Error error = last_error();
    (void)::unlinkat(at, spare.c_str(), 0);
    return error;
  }
  how = {Replacement::Old::kept, spare};
  return {};
}

// A kept file is renamed over the new one, which is thereby gone; where none stood before, the new
// one is removed. After unguarded there is nothing to restore, hence ENOTSUP. Once drop_old has
// run, the kept name is gone and the rename fails.
Error put_back(const FilePlace& place, const Replacement& how) {
  const int at = dir_fd(place);
  switch (how.old) {
    case Replacement::Old::kept:
      if (::renameat(at, how.kept.c_str(), at, place.name().c_str()) != 0) return last_error();
      return {};
    case Replacement::Old::none:
      if (::unlinkat(at, place.name().c_str(), 0) != 0) return last_error();
      return {};
    case Replacement::Old::unguarded:
      break;
  }
  return Error::from_system_code(ENOTSUP);
}

Error drop_old(const FilePlace& place, const Replacement& how) {
  if (how.old != Replacement::Old::kept) return {};
  // A kept file that is already gone counts as dropped.
  if (::unlinkat(dir_fd(place), how.kept.c_str(), 0) != 0 && errno != ENOENT) return last_error();
  return {};
}

Error flush_directory(const FilePlace& place) {
  // A directory held by its path alone (no read permission) cannot be
  // flushed by this process; a file system that cannot flush reports
  // EINVAL.
  if (::fcntl(dir_fd(place), F_GETFL) & O_PATH) return {};
  if (::fsync(dir_fd(place)) != 0 && errno != EINVAL) return last_error();
  return {};
}

bool same_directory(const FilePlace& a, const FilePlace& b) {
  struct stat sa, sb;
  return ::fstat(dir_fd(a), &sa) == 0 && ::fstat(dir_fd(b), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

Error remove_regular_files_beside(const FilePlace& place,
                                  const std::function<bool(std::string_view)>& which) {
  // Opened anew, as a duplicate would share its reading position with the place's descriptor and a
  // second listing could start at the end.
  const int listed = ::openat(dir_fd(place), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return last_error();
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    const Error error = last_error();
    ::close(listed);
    return error;
  }
  // Gathered first and deleted after the listing has ended, so that the deletions cannot disturb
  // readdir.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    if (which(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    struct stat s;
    if (::fstatat(dir_fd(place), name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The predicate is also asked about ".", ".." and links; this test spares them, as a link is
    // judged by itself and not by its target.
    if (!S_ISREG(s.st_mode)) continue;
    if (::unlinkat(dir_fd(place), name.c_str(), 0) != 0 && errno != ENOENT) return last_error();
  }
  return {};
}

// Extra attributes on the new file go first, then the wanted ones are set: with user.a on the old
// file and only an ACL on the new one, the ACL is removed and user.a added. When a single
// attribute fails, attribute names it; after success it is empty.
Error mirror_extended_attributes(Handle from, Handle to, std::string& attribute) {
  const int source = static_cast<int>(from.native());
  const int target = static_cast<int>(to.native());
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

}  // namespace quillory::platform
