// Putting a bulletin in place. Callers may read a bulletin while the
// maintenance run writes the next one, and a write that fails (a full disk,
// a file-size limit) must not cost the board the bulletin of the day before.
// So a bulletin that is a regular file is never written in place: the new
// one is staged beside it and renamed over it once complete, and a reader
// sees either the old bulletin or the new one. The staging and the renames
// are the platform's (platform/file_place.h); this layer decides what each
// bulletin's place calls for, once, for the run and for --check alike, and
// says it in the bulletin's words.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_place.h"
#include "platform/file_system.h"
#include "records/failure.h"

namespace quillory {

// What preparing a bulletin does at its place, decided once: the run
// carries it out, --check reports it.
struct BulletinPlan {
  enum class Way {
    create,    // nothing there yet: the new bulletin is renamed to its name
    replace,   // a regular file: the new one is renamed over it
    in_place,  // a device or FIFO: written in place at its turn
  };
  Way way = Way::create;
  std::string target;                    // where the file is: links replaced by their text
  std::string directory;                 // its directory, for messages ("." the current one)
  platform::FileInfo info;               // what stands there (replace, in_place)
  std::vector<std::string> stale_files;  // temporary files a killed run left, as paths
  bool sticky_directory = false;         // only the rename tells whether it is let through
  // Why the bulletin cannot be prepared, with the run's own line.
  std::optional<Failure> failure;
  platform::FileHandle old_file;  // replace: the old bulletin, open for writing
};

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
  // Every other reason why the path cannot be used is the plan's failure.
  BulletinPlace(std::string role, std::string path);

  const std::string& role() const { return role_; }
  const std::string& path() const { return path_; }
  // What was there when the place was found (false also when the path
  // could not be followed).
  bool exists() const { return place_.exists(); }
  const platform::FileInfo& info() const { return place_.info(); }

  // What preparing the bulletin here calls for, found without changing
  // anything: the path, the links, a directory, socket or unwritable file
  // in its place, a directory where no file can be created; an existing
  // regular bulletin is opened for writing (without waiting, no link
  // followed) and must be the file found at the start, else "another
  // program put something in its place during the run".
  BulletinPlan plan() const;

  // The old bulletins that a run kept aside when it could not put one back
  // (see put_in_place), as paths: they stay until the SysOp removes them,
  // and each run says so. For a device or FIFO, or an unfound place, none.
  std::vector<std::string> kept_aside() const;
  // The warning each run gives for one of those.
  std::string kept_aside_warning(const std::string& kept) const;

 private:
  friend class PreparedBulletin;
  friend void put_in_place(class PreparedBulletin&, class PreparedBulletin*);
  std::string role_;
  std::string path_;
  platform::FilePlace place_;
  platform::Error error_;  // why it could not be found, if it could not
  bool missing_directory_ = false;
};

// True when `entry_name` is the name of this program's temporary file for
// the bulletin named `bulletin_name` in the same directory
// (".NAME.quillory-XXXXXX"), which a killed run may have left; the old
// bulletin kept aside (".NAME.quillory-old-XXXXXX") is not one.
bool is_temporary_name_of(std::string_view bulletin_name, std::string_view entry_name);

// A bulletin prepared in full, waiting for put_in_place. The constructor
// carries out the place's plan: it fails with the plan's failure; it
// removes the temporary files a killed run left; a device or FIFO is
// written in place there and then (a FIFO that nothing reads fails at once,
// one whose reader has not taken the whole bulletin within 10 seconds fails
// then: "the ANSI bulletin "X" is a FIFO that nothing reads"); anything else is
// staged beside its target (links followed to the file they finally name,
// a dangling link's target created where it points), taking the old
// bulletin's owner, group, ACL, user.* attributes and permission bits (a
// new one keeps those of a plainly created file), written, flushed to the
// disk and closed. What it opens is what the plan saw; something else put
// at the name meanwhile fails "... another program put something in its
// place during the run" and is never opened.
//
// Throws Failure naming the configured path and the system's reason at the
// step that fails. After a failure the old bulletin is exactly as it was
// and no temporary file remains (a device or FIFO keeps what it took); a
// prepared bulletin destroyed before it is put in place removes its
// temporary file.
class PreparedBulletin {
 public:
  PreparedBulletin(BulletinPlace place, std::string_view content);
  ~PreparedBulletin();
  PreparedBulletin(PreparedBulletin&&) noexcept;
  PreparedBulletin& operator=(PreparedBulletin&&) noexcept;

 private:
  friend void put_in_place(PreparedBulletin&, PreparedBulletin*);
  struct Staged;
  std::unique_ptr<Staged> staged_;  // none: written in place, or put in place
};

// Puts `first`, then `second` (if any) in place as one step (see
// platform::commit_together): every signal waits, and when the second
// fails the first is put back, so that both old bulletins stay. A
// bulletin written in place has nothing to put back. A put-back that fails
// too is thrown naming the bulletin that is today's and where yesterday's
// is kept. A failure once both are in place (a directory's flush, removing
// an old bulletin kept aside) is thrown with both bulletins new.
void put_in_place(PreparedBulletin& first, PreparedBulletin* second);

}  // namespace quillory
