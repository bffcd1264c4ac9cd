// Files as the system keeps them: opening a path for one of the program's
// purposes, reading, writing all of a buffer, positioning, what a file is
// (its kind, size, identity and attributes), deleting, and replacing one
// file by another. Every operation that can fail returns an Error (no
// error on success) and leaves its outputs untouched on failure; nothing
// here throws or retries beyond what the system's interrupted calls need.
//
// Paths are byte strings used exactly as given, relative to the current
// directory unless absolute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace quillory::platform {

// An open file or stream as the system names it, not owned: copying it
// copies the name. The default one names nothing.
class Handle {
 public:
  constexpr Handle() = default;
  // The system's own value (a descriptor on POSIX); for the platform layer
  // and for tests that make their own pipes.
  static constexpr Handle from_native(std::intptr_t native) {
    Handle handle;
    handle.native_ = native;
    return handle;
  }
  constexpr std::intptr_t native() const { return native_; }
  constexpr bool valid() const { return native_ != kNone; }
  friend constexpr bool operator==(Handle, Handle) = default;

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
};

// An open file, owned: closed when destroyed (errors then not reported).
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(Handle handle) : handle_(handle) {}
  // Closing here reports nothing: a caller who wants the system's report
  // on the last writes calls close() first.
  ~FileHandle() { (void)close(); }
  FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      (void)close();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  Handle get() const { return handle_; }
  bool is_open() const { return handle_.valid(); }
  // Closes the file. The handle is released whatever the outcome; the error
  // is the system's report on the file's last writes.
  Error close() noexcept;

 private:
  Handle handle_;
};

// What a file is opened for. Files that are created get the permissions of
// a plainly created file (read and write for all, less the process's mask
// or the directory's defaults).
enum class OpenFor {
  reading,                  // an existing file, read only
  reading_without_waiting,  // the same, and a FIFO without a writer does not hold it up
  reading_shared,           // the same, while other programs go on writing, renaming or
                            // deleting it (Windows: read, write and delete sharing)
  writing,                  // created or emptied, write only
  updating,                 // created or kept as it is, read and write
  adding,                   // created or kept as it is, write only
  rewriting,                // an existing file only, emptied, write only
  checking_writable,        // an existing file only, kept, write only
  creating_new,             // a new file only (an existing name fails), write only
  // The program's own files in a directory that others may write (the
  // work files): never emptied by the open itself, and never held up by a
  // FIFO or a device in their place.
  creating_private,   // a new file only (an existing name, a link included, fails), read and
                      // write, without write permission for group or others
  reading_in_place,   // an existing file only, read only, without waiting
  writing_in_place,   // an existing file only, kept, write only, without waiting
  updating_in_place,  // an existing file only, kept, read and write, without waiting
};

// What a symbolic link at a path's last component does to an open.
enum class LinkAtEnd {
  followed,  // the file it names is opened (or created)
  refused,   // the open fails, with ErrorKind::too_many_links
};

// Opens `path`. A directory can be opened for no purpose here (it fails
// with ErrorKind::is_directory). On Windows every purpose but reading_shared,
// creating_new and the three in-place ones (which let them delete or rename
// it as well) lets other programs read and write the file, not delete or
// rename it; creating_private opens it with delete access itself (see
// delete_open_file); and
// a file with the read-only attribute cannot be opened for writing. A
// terminal never becomes the process's controlling terminal, and the file is
// not inherited by programs the process starts.
Error open_file(const std::string& path, OpenFor purpose, FileHandle& file,
                LinkAtEnd link = LinkAtEnd::followed);

// True when `path` itself is a symbolic link (not followed); on Windows, any
// reparse point (a symbolic link or a junction).
bool is_symbolic_link(const std::string& path);

// Reads up to `size` bytes at the file's position into `into`; `got` is 0
// only at the end of the file.
Error read_some(Handle file, char* into, std::size_t size, std::size_t& got);

// Waits until a read of `file` would not wait (data are there, or its
// end), but no longer than `limit`; `ready` tells whether it came to that.
// A file the system cannot wait on this way (a regular file, and on
// Windows anything but a pipe) is ready at once. For a FIFO or pipe whose
// writer is slow: the reader can do something else between the waits.
Error wait_until_readable(Handle file, int limit_milliseconds, bool& ready);

// Reads up to `size` bytes at `offset`, leaving the position as it is.
Error read_at(Handle file, std::uint64_t offset, char* into, std::size_t size, std::size_t& got);

// Writes all of `bytes` at the file's position. A stream that takes no more
// for the moment (a non-blocking pipe or terminal) is waited for: as long
// as it takes when `wait_limit_milliseconds` is negative, else for at most
// that long in all, after which the write fails with ErrorKind::no_reader
// (its reader holds it open and does not read). On failure `written`, when
// given, tells how many bytes the system took first; on success it is
// bytes.size(). On Windows a write is never left waiting, so the limit is
// not needed there.
Error write_all(Handle file, std::string_view bytes, std::size_t* written = nullptr,
                int wait_limit_milliseconds = -1);

// Moves the position to the end and tells where that is.
Error seek_to_end(Handle file, std::uint64_t& end);
// Moves the position to `offset` from the start.
Error seek_to(Handle file, std::uint64_t offset);

// Makes the file's data reach the disk before returning. A file system that
// cannot do that for this file is no failure.
Error sync_to_disk(Handle file);

enum class FileKind {
  regular,
  directory,
  other,  // a device, a FIFO, a socket
};

// Which file a name or an open file stands for: equal exactly when both
// are the same file, whatever the names they were reached by.
class FileIdentity {
 public:
  FileIdentity() = default;
  // The system's two numbers (device and inode on POSIX); for the platform
  // layer.
  FileIdentity(std::uint64_t volume, std::uint64_t file) : volume_(volume), file_(file) {}
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

 private:
  std::uint64_t volume_ = 0;
  std::uint64_t file_ = 0;
};

// What a file that replaces another takes over from it: on POSIX its owner,
// group and permission bits. The values are the system's own, for the
// platform layer.
struct FileAttributes {
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
  std::uint32_t permissions = 0;
};

struct FileInfo {
  FileKind kind = FileKind::other;
  FileIdentity identity;
  std::uint64_t size = 0;   // bytes, for a regular file
  bool fifo = false;        // of kind other: a FIFO (a named pipe)
  bool socket = false;      // of kind other: a socket, which no open reaches
  std::uint64_t names = 1;  // how many names (hard links) the file has
  FileAttributes attributes;
};

// What the open file is.
Error file_info(Handle file, FileInfo& info);
// Whether the open file, a regular one, is the system's own, whose size
// means nothing (POSIX: on a /proc or /sys file system, where a file of
// text reads as 0 bytes or a page): it is to be read as a device is.
// False when that cannot be told.
bool size_means_nothing(Handle file);
// What the file at `path` is, symbolic links followed.
Error path_info(const std::string& path, FileInfo& info);
// What stands at the name `path` itself: a symbolic link there is not
// followed and is FileKind::other, as are FIFOs, sockets and devices.
Error name_info(const std::string& path, FileInfo& info);

// Empties the open file (its size becomes 0; the position is left as it
// is).
Error truncate_file(Handle file);

// Where a path leads once its symbolic links are followed.
struct ResolvedPath {
  std::string path;     // the name that is no link (the path itself when it is none)
  bool exists = false;  // false: nothing is there yet (a dangling link's target)
  FileInfo info;        // when it exists
};

// Follows the symbolic links of `path`'s last component, each relative to
// the directory of the link that holds it, as far as they go. A missing
// file at the end is no failure (exists is false); a chain of more links
// than the system itself follows fails with ErrorKind::too_many_links.
Error resolve_links(const std::string& path, ResolvedPath& resolved);

// The absolute path that `path` leads to: relative to the current
// directory unless absolute, every symbolic link on the way followed as far
// as the links go (a dangling link to its missing target), "." and ".."
// taken as they fall; once a component is missing, the rest is joined as
// written. Two paths that give the same result name the same place, whether
// a file is there or not. Empty when the current directory cannot be found.
// On Windows "." and ".." are taken as written, before any link, the
// drive's and separators' spellings are the system's, and the missing part
// is in capitals, as names are compared without regard to case.
std::string absolute_path(const std::string& path);

// What holds the lock that lock_current_directory could not take, as far
// as the system tells.
struct LockHolder {
  // True where the lock is the settings file held open (Windows): then any
  // program that holds that file open keeps runs out, not only a run.
  bool settings_file = false;
  // The holding process's id where the system shows it (Linux's
  // /proc/locks, for the directory's device and inode); 0 where it does
  // not.
  std::uint64_t process_id = 0;
};

// One run at a time in a board's directory: the lock that a run takes on
// the current directory, whose quillory.cfg is `settings`, before it reads
// that file, and holds until `lock` is closed or the process ends, however
// it ends (the system then lets it go; nothing is left on disk). Never
// waits: `taken` is false when another process holds it, and `holder` then
// says what is known of that process. Any process that can open the
// directory (POSIX) or the settings file (Windows) for reading can hold it.
//
// The lock is on the directory itself, not on the settings file's inode, so
// that replacing that file by a rename (as most editors save) lets no second
// run in. On POSIX it is flock on a read-only descriptor of the current
// directory; a directory this process may not read, or a file system
// without flock, fails. On Windows, where a directory cannot be locked, it
// is `settings` held open with read sharing alone, so that no other program
// can rewrite, rename or delete it meanwhile, plus an exclusive lock on one
// byte of it (far past its end, so that reads of it are never refused): a
// second run's open finds the lock taken. An open refused for sharing (a
// program holds the file open to write or replace it, as an editor may
// while it saves) is reported as taken as well. A `settings` that cannot be
// opened for another reason (missing, not readable) gives `taken` true,
// `lock` closed and no error: nothing is there to protect, and the run's own
// read of it fails and says why.
Error lock_current_directory(const std::string& settings, FileHandle& lock, bool& taken,
                             LockHolder& holder);

// The names of the entries of the directory `directory` ("." and ".."
// left out), in the system's order. An empty `directory` is the current one.
Error directory_entries(const std::string& directory, std::vector<std::string>& names);

// Whether this process may create files in the directory `directory` (an
// empty one is the current directory), asked of the system without
// creating anything: its permissions for the process's effective user, a
// read-only file system. Windows: only that it is a directory; its
// security is found out by a create.
Error may_create_in(const std::string& directory);

// Removes the name `path` (a link itself, not its target).
Error delete_file(const std::string& path);

// Removes the open file `file`, whose name is `path`: on Windows through
// the handle (opened for creating_private, which lets nobody else delete or
// rename the file while it is open), the file going when its last handle
// is closed; on POSIX the name (the caller has checked that it still leads
// to the file).
Error delete_open_file(Handle file, const std::string& path);

// Whether `info`'s file belongs to the user this process runs as (its
// effective user). Windows: always, as the program names no owners there.
bool owned_by_this_user(const FileInfo& info);

// The owner of `info`'s file as a message names them: "uid 0, root" (with
// the user's name where the system knows it). Empty on Windows.
std::string owner_text(const FileInfo& info);

// Whether only trying can tell that this process may remove the file
// `info` from the directory `directory` (empty: the current one): the
// directory lets a file's owner alone remove it (POSIX's sticky bit), and
// the file is another user's while this process is no privileged one.
// Windows: never.
bool removal_needs_ownership(const std::string& directory, const FileInfo& info);

// The system's own separator of a path's components ('/' on POSIX, '\\' on
// Windows).
char path_separator();

// Whether a file name keeps the blanks at its end as written (POSIX), so
// that "TOP60.ANS " names another file than "TOP60.ANS"; Windows drops
// them itself.
bool names_keep_trailing_blanks();

// How many bytes of `path` are its directory: everything up to and
// including the last separator ('/' on POSIX; '\\', '/' or a drive's ':' on
// Windows), 0 for a plain name in the current directory.
std::size_t directory_length(std::string_view path);

// Gives the open file the owner and group of `attributes` as far as the
// system lets this process (a privileged one any owner, others their own
// groups); where it does not, the file keeps its own, which is no failure.
// Fails only when the file cannot be examined.
Error take_owner(Handle file, const FileAttributes& attributes);

// Gives the open file the permission bits of `attributes`. A file system
// that refuses the change is no failure when the file already has them.
Error take_permissions(Handle file, const FileAttributes& attributes);

}  // namespace quillory::platform
