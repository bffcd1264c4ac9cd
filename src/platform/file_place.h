// The place of a file that is replaced whole (a bulletin): the directory
// that holds it, held open from the moment the place is found, and the
// file's name in it. Every later step (the temporary file beside it, the
// replacement that keeps the old file aside, putting it back, removals,
// the flush) is made in that directory by name, so that what happens to the
// path's directories and links after the place was found cannot steer where
// they land: a link planted at the name later is replaced, not followed.
//
// On Windows the directory is held by its full path and opened by it at
// each step (best effort); there is no link rule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_system.h"

namespace quillory::platform {

class FilePlace {
 public:
  FilePlace() = default;
  FilePlace(FilePlace&&) noexcept = default;
  FilePlace& operator=(FilePlace&&) noexcept = default;

  bool found() const { return !name_.empty(); }
  // The file's name in its directory (links followed).
  const std::string& name() const { return name_; }
  // Where the file is, for messages: the path with each link replaced by
  // its text ("sub/link" becomes "sub/target"), the path itself where none
  // was met.
  const std::string& shown_path() const { return shown_path_; }
  // What was at the name when the place was found.
  bool exists() const { return exists_; }
  const FileInfo& info() const { return info_; }

 private:
  friend class PlaceAccess;
  FileHandle directory_;        // POSIX: the directory, open
  std::string directory_path_;  // Windows: its full path, ending in a separator
  std::string name_;
  std::string shown_path_;
  bool exists_ = false;
  FileInfo info_;
};

// A symbolic link that the rule below refused to follow.
struct ForeignLink {
  std::string path;  // the path up to and including the link, as met
  std::uint64_t owner = 0;
  std::string owner_name;  // empty where the system knows no name for it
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

// Creates the new file `name` in the place's directory (an existing name,
// a link included, fails with ErrorKind::already_exists), opened for
// writing, with the permissions of a plainly created file.
Error create_beside(const FilePlace& place, const std::string& name, FileHandle& file);

// Opens the file at the place's name without following a link there (a
// link fails with ErrorKind::too_many_links), for reading, checking_writable
// or rewriting; `info` says what was opened, so that the caller can check
// that it is the file found before.
Error open_at_place(const FilePlace& place, OpenFor purpose, FileHandle& file, FileInfo& info);

// Removes `name` in the place's directory (a link itself, not its target).
Error remove_beside(const FilePlace& place, const std::string& name);

// Names `name` in the place's directory for an interruption to remove; see
// remove_on_interruption.
int remove_beside_on_interruption(const FilePlace& place, const std::string& name);

// How a file was put at its place, and how to undo it.
struct Replacement {
  enum class Old {
    kept,       // the old file is kept under `kept`
    none,       // there was no old file: undoing removes the new one
    unguarded,  // the file system offers no way to keep it: cannot be undone
  };
  Old old = Old::none;
  std::string kept;
};

// Puts the file `from` (a name in the place's directory) at the place in
// one step, a reader of the name seeing the old file or the new one, and
// keeps the old file aside so that put_back can restore it: by an exchange
// of the two names where the file system has one (the old file then has
// the name `from`), else by a hard link `spare` to it before the rename
// (Windows: ReplaceFile's backup, named `spare`). Where the file system
// offers neither, a plain rename (Old::unguarded). On failure the place and
// `from` are as they were and no `spare` exists.
Error replace_keeping_old(const FilePlace& place, const std::string& from, const std::string& spare,
                          Replacement& how);

// Undoes replace_keeping_old: the old file is back at its name (its very
// file: same content, identity and attributes), or the name is gone again
// where there was no old file.
Error put_back(const FilePlace& place, const Replacement& how);

// Removes the old file kept aside, once the replacement is to stay.
Error drop_old(const FilePlace& place, const Replacement& how);

// Makes the names in the place's directory (renames, removals) reach the
// disk. A file system that cannot do that is no failure; on Windows it does
// nothing (the system has no such flush for a directory).
Error flush_directory(const FilePlace& place);

// True when both places are in the same directory.
bool same_directory(const FilePlace& a, const FilePlace& b);

// Removes every regular file in the place's directory whose name `which`
// accepts, each by its name, without following links (a link, a
// directory or anything else of such a name stays). Names that vanish
// meanwhile are no failure.
Error remove_regular_files_beside(const FilePlace& place,
                                  const std::function<bool(std::string_view)>& which);

// Gives the open file `to` exactly the access ACL (system.posix_acl_access)
// and user.* extended attributes of the open file `from`: those it lacks
// are set, those `from` has not are removed. security.* and trusted.* are
// left to the system. A file system without extended attributes has none
// to give. On failure `attribute` names the one that could not be carried
// over. Windows: nothing to do.
Error mirror_extended_attributes(Handle from, Handle to, std::string& attribute);

}  // namespace quillory::platform
