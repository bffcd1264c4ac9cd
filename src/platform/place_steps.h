// Inside the platform layer only: one staged file taking its place, step by
// step, as each system makes the steps (posix/ and windows/file_place.cpp);
// commit_together (file_place.cpp) puts the steps in their order.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/file_place.h"

namespace quillory::platform {

// The new file `name` in the place's directory (an existing name, a link
// included, fails with ErrorKind::already_exists), write only, created as
// any plain file is, so that the system applies the umask (or the
// directory's default ACL) to it.
Error create_beside(const FilePlace& place, const std::string& name, FileHandle& file);
// Renames `from` to `to` in the place's directory, replacing what `to` is.
Error rename_beside(const FilePlace& place, const std::string& from, const std::string& to);
// Removes the name `name` in the place's directory (a link itself).
Error remove_beside(const FilePlace& place, const std::string& name);
// Names `name` in the place's directory for an interruption to remove.
int remove_beside_on_interruption(const FilePlace& place, const std::string& name);

struct Committing {
  enum class Old {
    kept,       // the old file is kept aside under the staged file's kept name
    none,       // there was no old file: putting back removes the new one
    unguarded,  // the file system offers no way to keep it: cannot be undone
  };

  explicit Committing(StagedFile* staged) : file(staged) {}
  const std::string& kept() const { return file->kept_name_; }

  // The staged file takes its place, the old file kept aside; on failure
  // the place is as it was and the staged file is still the program's.
  Error replace();
  // Undoes replace(): the old file, the very file, is back at its name, or
  // the name is gone again where there was none.
  Error put_back();
  // The names in the place's directory reach the disk.
  Error flush();
  // Removes the old file kept aside, once the new one is to stay.
  Error drop_old();
  bool same_directory(const Committing& other) const;

  // For the steps: the staged file's place, its current name, and moving
  // it to another name, its removal on interruption following it.
  const FilePlace& place() const { return *file->place_; }
  const std::string& staged_name() const { return file->name_; }
  Error rename_staged(const std::string& to);
  void staged_gone() { file->forget(); }

  StagedFile* file;
  Old old = Old::none;
};

}  // namespace quillory::platform
