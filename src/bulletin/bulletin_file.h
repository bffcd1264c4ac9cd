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
#include <vector>

#include "platform/error.h"
#include "platform/file_place.h"
#include "platform/file_system.h"

namespace quillory {

class PreparedBulletin;

// Where a bulletin goes, found once, at the start of the run, and held to
// its end: every later step is made in the directory found then (see
// platform::FilePlace), so a link or a directory swapped in the path
// afterwards steers nothing.
class BulletinPlace {
 public:
  // Finds the place of the bulletin `role` ("the ANSI bulletin") at `path`,
  // symbolic links followed. Throws Failure when a link on the way belongs
  // to neither the user running the program nor root (POSIX), naming the
  // path up to the link and its owner:
  //   the ANSI bulletin "BULLETIN.ANS": the symbolic link "BULLETIN.ANS"
  //   belongs to user 1001 (bbs); run quillory as that user or replace the
  //   link
  // Every other reason why the path cannot be used (it is empty, a
  // directory on the way is missing) is kept, and thrown as the bulletin's
  // failure when it is prepared.
  BulletinPlace(std::string role, std::string path);

  const std::string& role() const { return role_; }
  const std::string& path() const { return path_; }
  // What was there when the place was found (false also when the path
  // could not be followed).
  bool exists() const { return place_.exists(); }
  const platform::FileInfo& info() const { return place_.info(); }

 private:
  friend class PreparedBulletin;
  friend void put_in_place_together(PreparedBulletin&, PreparedBulletin&);
  friend void remove_stale_temporary_files(const BulletinPlace&);
  std::string role_;
  std::string path_;
  platform::FilePlace place_;
  platform::Error error_;  // why it could not be found, if it could not
  bool missing_directory_ = false;
};

// True when `entry_name` is the name of one of this program's temporary
// files for the bulletin named `bulletin_name` in the same directory
// (".NAME.quillory-XXXXXX"): a new bulletin while it is written, or the
// old one kept aside while the pair is put in place. A run that was killed
// may have left one behind.
bool is_temporary_name_of(std::string_view bulletin_name, std::string_view entry_name);

// What preparing the bulletin at `path` would meet, found without changing
// anything: where it goes, what stands there, and the temporary files of it
// that a killed run left (regular files only, not links).
struct BulletinPlaceReport {
  std::string target;     // the path once symbolic links are followed
  std::string directory;  // where its temporary file would go ("" the current one)
  bool exists = false;
  platform::FileInfo info;               // when it exists
  bool in_place = false;                 // a device or FIFO, written in place
  std::vector<std::string> stale_files;  // paths, in the directory's order
};

// Makes every check PreparedBulletin makes before it writes (the path, the
// links, a directory in its place, an existing bulletin that cannot be
// opened for writing, a directory where no temporary file can be created),
// and throws the same Failure it would; writes, creates and removes
// nothing.
BulletinPlaceReport inspect_bulletin_place(const std::string& path);

// Removes the temporary files of the bulletin at `place` that a killed run
// left in its directory: regular files of that name pattern only, each
// removed by its name, never through a link. This run's lock says that no
// other run is writing them. A directory that cannot be listed, or a file
// that cannot be removed, is no failure. Nothing for a device or FIFO, or
// a place that could not be found.
void remove_stale_temporary_files(const BulletinPlace& place);

// Makes the file at the place's path hold exactly `content`, in two steps, so that
// two bulletins are put in place together or not at all: the constructor
// does all of it but the rename, leaving the new bulletin complete, flushed
// and closed in its temporary file (a device or FIFO is written in place
// there and then, since it cannot wait); commit() or put_in_place_together
// renames it over the target.
//
// - `path` names an existing file that is not a regular file (a device such
//   as /dev/full, a FIFO), directly or through symbolic links: it is opened
//   for writing (emptied where that means anything) and written in place.
//   Opening a FIFO waits for its reader, as any writer of it would.
// - Otherwise symbolic links are followed to the file they finally name (a
//   link stays a link; a dangling link gets its target created where it
//   points), as BulletinPlace says. The content goes to a new, uniquely
//   named temporary file in the target's directory, is flushed to the disk
//   (so that a crash after the rename cannot leave an empty bulletin), and
//   the file is renamed over the target, whose directory is then flushed.
//   An existing target keeps its permission bits (rwx of owner, group and
//   others) and, where the system lets us, its owner and group; a new
//   target gets the permissions of a plainly created file (0666 less the
//   umask, or the directory's default ACL). Other names of an existing
//   target (hard links) keep the old content.
//
// Throws Failure naming `path` and the system's reason when the path is
// empty, names a directory, leads through a missing directory, names an
// existing file that cannot be opened for writing, when the temporary file
// cannot be created in the target's directory, and when a write, the flush,
// the close, the rename or the directory's flush fails, each in the step
// that meets it. After a failure before the rename, of a regular or new
// target, the target is exactly as it was and no temporary file remains. A
// device or FIFO keeps what it took before the failure. A prepared bulletin
// destroyed before its commit removes its temporary file, leaving the target
// as it was.
//
// The new file takes the old one's owner and group as far as the system
// lets the process, its permission bits, its access ACL and user.* extended
// attributes; one that cannot be carried over is a failure.
class PreparedBulletin {
 public:
  PreparedBulletin(BulletinPlace place, std::string_view content);
  ~PreparedBulletin();
  PreparedBulletin(PreparedBulletin&&) noexcept;
  PreparedBulletin& operator=(PreparedBulletin&&) noexcept;

  // Puts the new bulletin in place and flushes its directory; nothing for
  // one written in place. Once only.
  void commit();

 private:
  friend void put_in_place_together(PreparedBulletin&, PreparedBulletin&);
  struct Staged;
  std::string path_;
  std::string role_;
  std::unique_ptr<Staged> staged_;  // none: written in place, or committed
};

// Puts `first`, then `second` in place as one step: interruptions wait from
// before the first rename until both are done, and when the second fails
// the first is put back as it was (its old file, kept aside until both are
// in place, or no file where there was none), so that both old bulletins
// stay and no temporary file remains. A bulletin written in place (a device,
// a FIFO) has nothing to put back. Where the file system offers no way to
// keep the old file aside (neither an exchange of names nor hard links),
// the two renames are made without it. A put-back that fails too is thrown
// naming the bulletin that is today's. Once both are in place, their
// directories are flushed and the old files dropped; a failure there is
// thrown with both bulletins new.
void put_in_place_together(PreparedBulletin& first, PreparedBulletin& second);

}  // namespace quillory
