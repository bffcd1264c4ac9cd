// The place of a file that is replaced whole (a bulletin), and the whole
// operations made there: the directory that holds it, held open from the
// moment the place is found, and the file's name in it. Every later step
// (the staged file beside it, the replacement, the put-back, removals, the
// flush) is made in that directory by name, so that what happens to the
// path's directories and links after the place was found cannot steer
// where they land: a link planted at the name later is replaced, not
// followed.
//
// On Windows the directory is held by its full path and opened by it at
// each step (best effort); there is no link rule.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace quillory::platform {

// A symbolic link that the rule below refused to follow.
struct ForeignLink {
  std::string path;  // the path up to and including the link, as met
  std::uint64_t owner = 0;
  std::string owner_name;  // empty where the system knows no name for it
};

class FilePlace {
 public:
  FilePlace() = default;
  FilePlace(FilePlace&&) noexcept = default;
  FilePlace& operator=(FilePlace&&) noexcept = default;

  bool found() const { return !name_.empty(); }
  // The file's name in its directory (links followed).
  const std::string& name() const { return name_; }
  // Where the file is, for messages: the path with each link replaced by
  // its text ("sub/link" becomes "sub/target").
  const std::string& shown_path() const { return shown_path_; }
  // A symbolic link was followed on the way.
  bool through_link() const { return through_link_; }
  // What was at the name when the place was found.
  bool exists() const { return exists_; }
  const FileInfo& info() const { return info_; }
  // POSIX: the directory has the sticky bit, so that only trying tells
  // whether this process may replace a name in it that another user owns.
  bool sticky_directory() const { return sticky_; }
  // For the platform layer: the directory held (POSIX), or its full path
  // ending in a separator (Windows).
  Handle directory() const { return directory_.get(); }
  const std::string& directory_path() const { return directory_path_; }

 private:
  friend Error find_place(const std::string& path, FilePlace& place, ForeignLink& refused,
                          bool& missing_directory);
  FileHandle directory_;  // POSIX: the directory, open
  // POSIX: the file found, held (without access) so that its identity
  // cannot pass to another file made there meanwhile.
  FileHandle found_;
  std::string directory_path_;  // Windows: its full path, ending in a separator
  std::string name_;
  std::string shown_path_;
  bool through_link_ = false;
  bool exists_ = false;
  bool sticky_ = false;
  FileInfo info_;
};

// Finds the place of `path` (relative to the current directory unless
// absolute), following symbolic links component by component, each
// relative to the directory that holds it. On POSIX a link is followed only
// when it belongs to the user running the program or to root: any other is
// not, `refused` says which (its path is filled) and the place stays
// unfound. A missing file at the end is no failure (exists() is false).
// Fails with the system's reason when a directory on the way is missing or
// cannot be searched (`missing_directory` set for a missing one), with
// ErrorKind::too_many_links for a chain of more links than the system
// follows, and with ErrorKind::not_found for an empty path.
Error find_place(const std::string& path, FilePlace& place, ForeignLink& refused,
                 bool& missing_directory);

// Opens the file found at the place, as it stands there now, for writing:
// without following a link at the name, without waiting (a FIFO that
// nothing reads fails at once, with the system's "no such device or
// address") and without emptying it. `same` is false, and nothing is kept
// open, when what stands there now is not the file found (its kind or its
// identity differ); what was put there in its place is never opened. A
// device opened so is then written as any writer writes it; a FIFO stays
// without waiting, and write_all's limit says how long its reader may take.
Error open_found(const FilePlace& place, FileHandle& file, bool& same);

// Whether this process may create a file in the place's directory, asked
// without creating anything (see may_create_in).
Error may_create_beside(const FilePlace& place);

// The regular files in the place's directory whose names `which` accepts,
// no link followed, in the directory's order.
Error regular_files_beside(const FilePlace& place,
                           const std::function<bool(std::string_view)>& which,
                           std::vector<std::string>& names);

// Removes the name `name` in the place's directory if it is a regular file
// there (a link, a directory or anything else of that name stays). A name
// already gone is no failure.
Error remove_regular_beside(const FilePlace& place, const std::string& name);

// The letters that complete a unique name, and how many there are.
inline constexpr std::string_view kUniqueLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr std::size_t kUniqueLength = 6;

// `prefix` and kUniqueLength letters of kUniqueLetters, drawn at random.
inline std::string unique_name(std::string_view prefix) {
  std::random_device random;
  std::string name(prefix);
  std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  for (std::size_t i = 0; i < kUniqueLength; ++i, bits /= kUniqueLetters.size()) {
    name += kUniqueLetters[bits % kUniqueLetters.size()];
  }
  return name;
}

// A new file beside a place's file, written whole before it takes that
// file's place: created with a unique name (`prefix` and kUniqueLength
// letters) with the permissions of a plainly created file, and removed if
// the process is interrupted (see end_on_interruption) or the StagedFile
// is destroyed before its commit. `kept_prefix` begins the name under which
// the commit keeps the old file aside.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Fails with the system's reason when no file can be created there.
  Error create(const FilePlace& place, std::string_view prefix, std::string_view kept_prefix);

  // What failed of take_over.
  enum class Part { owner, attribute, permissions };
  // Gives the file the owner and group of `old` as far as the system lets
  // the process, exactly the access ACL (system.posix_acl_access) and
  // user.* extended attributes of the open file `old` (those it lacks are
  // set, those `old` has not removed: the directory's default ACL must not
  // add one), then the permission bits of `attributes`. security.* and
  // trusted.* are the system's and are left. On failure `part` says what
  // failed, and for an attribute `attribute` its name. Windows: the file's
  // attributes.
  Error take_over(Handle old, const FileAttributes& attributes, Part& part, std::string& attribute);
  Error write(std::string_view bytes);
  // Flushes the file's data to the disk and closes it.
  Error finish();

 private:
  friend struct Committing;
  void forget();
  const FilePlace* place_ = nullptr;
  FileHandle file_;
  std::string name_;  // its name now, empty once it is no longer the program's to remove
  std::string kept_name_;
  int ticket_ = -1;
};

// How commit_together failed, when it did.
struct CommitFailure {
  enum class Step {
    none,     // both are in place
    replace,  // `which` could not take its place; the first was put back
    flush,    // both are in place; `which`'s directory could not be flushed
    remove,   // both are in place; `which`'s old file kept aside as `kept` stays
  };
  Step step = Step::none;
  int which = 0;  // 0 the first file, 1 the second
  Error error;
  // Step::replace of the second: the first's put-back failed too, for this
  // reason; its old file then stays as `kept`.
  Error put_back;
  std::string kept;  // a name in the directory of `which` (or of the first)
};

// Puts `first`, then `second` (each finished; either may be null) at their
// places as one step, each name seeing the old file or the new one:
// - the old file is kept aside under the staged file's kept name, by an
//   exchange of names where the file system has one, else by a second
//   (hard) link; Windows: ReplaceFile's backup name. Where the file system
//   offers neither, a plain rename, which cannot be undone.
// - when the second fails, the first is put back: its old file back at its
//   name (the very file: same content, identity and attributes), or the
//   name gone again where there was none. A put-back that fails leaves the
//   first's old file under its kept name.
// - once both are in place, the directories are flushed (once for one
//   directory; Windows has no such flush) and the old files kept aside
//   removed, every step tried.
// From before the first rename to the end, every signal that the system
// lets a process hold is held (Windows: the console's interruptions); each
// then acts as the program's disposition for it. A directory put at a
// place's name since it was found is refused, as a rename over it would be.
CommitFailure commit_together(StagedFile* first, StagedFile* second);

}  // namespace quillory::platform
