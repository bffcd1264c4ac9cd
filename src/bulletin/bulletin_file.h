// Putting a bulletin in place. Callers may read a bulletin while the
// maintenance run writes the next one, and a write that fails (a full disk,
// a file-size limit) must not cost the board the bulletin of the day before.
// So a bulletin that is a regular file is never written in place: the new
// one is written to a temporary file beside it and renamed over it once
// complete, and a reader sees either the old bulletin or the new one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillory {

// Makes the file at `path` hold exactly `content`, in two steps, so that
// two bulletins are put in place together or not at all: the constructor
// does all of it but the rename, leaving the new bulletin complete, flushed
// and closed in its temporary file (a device or FIFO is written in place
// there and then, since it cannot wait); commit() renames it over the
// target.
//
// - `path` names an existing file that is not a regular file (a device such
//   as /dev/full, a FIFO), directly or through symbolic links: it is opened
//   for writing (emptied where that means anything) and written in place.
//   Opening a FIFO waits for its reader, as any writer of it would.
// - Otherwise symbolic links are followed to the file they finally name (a
//   link stays a link; a dangling link gets its target created where it
//   points). The content goes to a new, uniquely named temporary file in the
//   target's directory, is flushed to the disk (so that a crash after the
//   rename cannot leave an empty bulletin), and the file is renamed over the
//   target. An existing target keeps its permission bits (rwx of owner,
//   group and others) and, where the system lets us, its owner and group; a
//   new target gets the permissions of a plainly created file (0666 less the
//   umask, or the directory's default ACL). Other names of an existing target
//   (hard links) keep the old content.
//
// Throws Failure naming `path` and the system's reason when the path is
// empty, names a directory, leads through a missing directory, names an
// existing file that cannot be opened for writing, when the temporary file
// cannot be created in the target's directory, and when a write, the flush,
// the close or the rename fails, each in the step that meets it. After a
// failure of a regular or new target, the target is exactly as it was and no
// temporary file remains. A device or FIFO keeps what it took before the
// failure. A prepared bulletin destroyed before its commit removes its
// temporary file, leaving the target as it was.
class PreparedBulletin {
 public:
  PreparedBulletin(const std::string& path, std::string_view content);
  ~PreparedBulletin();
  PreparedBulletin(PreparedBulletin&&) noexcept;
  PreparedBulletin& operator=(PreparedBulletin&&) noexcept;

  // Puts the new bulletin in place; nothing for one written in place. Once
  // only.
  void commit();

 private:
  struct Staged;
  std::string path_;
  std::unique_ptr<Staged> staged_;  // none: written in place, or committed
};

}  // namespace quillory
