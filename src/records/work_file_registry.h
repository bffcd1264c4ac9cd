// The run's own work files, in a board directory that others (the board's
// less trusted user) may write. Nobody but the run may choose what a work
// file holds: a file planted at a work file's name, a link that would lead
// the run's writes elsewhere, or a FIFO that would hold the run up must
// never be read, written or waited for.
//
// So a work file is created exclusively at its first open in the run (an
// existing name, a link included, fails), without write permission for
// group or others, and held open here from then until the run deletes it
// (file5.dat, which the run never deletes, to the end of the process).
// While it is held no other file can have its identity (a file system may
// hand a freed inode number to the next file made there, but not one still
// in use), so every later open, reads included, which follows no link,
// does not wait and does not empty the file, is checked to be that very
// file, and only then emptied where the open is for writing. Anything else
// in its place fails the run, naming the work file. On Windows the held
// handle lets nobody delete or rename the file, and the run's own deletion
// goes through it. The channels and the copy of the thinning pass open work
// files through this one registry.
//
// The reset meets what an earlier run, or anybody, left at the work files'
// names. What it will do is decided once, by plan_leftover, which the
// reset carries out and --check reports: the same decision and the same
// failure line for both.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "records/failure.h"

namespace quillory {

// What the reset does with the name of a work file.
struct LeftoverPlan {
  enum class Step {
    create,             // nothing there: the file is created
    remove_unopened,    // a link, FIFO, socket, device, or a file with other names too (a hard
                        // link): the name is removed without being opened, then the file created
    empty_then_remove,  // a regular leftover: emptied in place (`file`, open for writing)
    fail,               // the reset cannot go on: `failure` is the run's own line
  };
  std::string name;
  Step step = Step::create;
  // What stood at the name, links not followed (remove_unopened and
  // empty_then_remove).
  platform::FileInfo seen;
  // What that is, in words: "a FIFO", "a symbolic link", "a file of 12
  // bytes".
  std::string what;
  // Whether only trying can tell that the removal is allowed: the
  // directory lets only a file's owner remove it (sticky), and the file is
  // another user's.
  bool removal_untried = false;
  // The leftover, open for writing, neither followed nor waited for, not
  // emptied (empty_then_remove).
  platform::FileHandle file;
  std::optional<Failure> failure;
};

class WorkFileRegistry {
 public:
  enum class Access {
    reading,    // from the start
    writing,    // emptied
    appending,  // kept, read and write (the caller positions it)
  };

  // Opens the work file `name` for `access`. Not yet made in this run:
  // reading fails (as for a missing file when nothing is there), writing
  // and appending create it. Failures name the work file.
  platform::FileHandle open(const std::string& name, Access access);

  // Removes the work file `name` that the run made (through the held handle
  // where the system allows), or else whatever is at the name; its next
  // open creates it. Fails, naming it, when the name no longer leads to the
  // file the run made, or when it cannot be removed.
  void remove(const std::string& name);

  // What the reset will do with `name`, before the run makes any work file
  // (see LeftoverPlan). Changes nothing.
  static LeftoverPlan plan_leftover(const std::string& name);

  // Carries `plan` out and gives the empty file, open for writing; nothing
  // is recorded. A failed plan throws its failure. What the plan saw is
  // checked again before it is acted on: a name removed unopened must still
  // be the same kind and file, and the file made in its place is created
  // exclusively; anything else fails naming the work file.
  static platform::FileHandle carry_out(LeftoverPlan& plan);

 private:
  struct Made {
    platform::FileHandle held;
    platform::FileIdentity identity;
  };
  std::map<std::string, Made, std::less<>> made_;
};

}  // namespace quillory
