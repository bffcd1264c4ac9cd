// The run's own work files, in a board directory that others (the board's
// less trusted user) may write. Nobody but the run may choose what a work
// file holds: a file planted at a work file's name, a link that would lead
// the run's writes elsewhere, or a FIFO that would hold the run up must
// never be read, written or waited for.
//
// So a work file is created exclusively at its first open in the run (an
// existing name, a link included, fails), without write permission for
// group or others, and its identity is recorded here. Every later open,
// reads included, follows no link, does not wait and does not empty the
// file; it is checked to be the recorded file, and only then emptied where
// the open is for writing. Anything else in its place fails the run,
// naming the work file. The channels and the copy of the thinning pass
// open work files through this one registry.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quillory {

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

  // The run has deleted the work file `name`: its next open creates it.
  void forget(std::string_view name);

  // The reset's open of `name`'s place, before the run makes any work
  // file: whatever stands there and is no regular file or directory (a
  // link, a FIFO, a socket, a device), or is a file with other names too
  // (a hard link), is removed without being opened; a regular leftover is
  // opened without following links, without waiting and without emptying
  // it, checked, then emptied; a free name is created as above. A directory there fails. Gives the
  // empty file, open for writing; nothing is recorded.
  platform::FileHandle open_leftover(const std::string& name);

 private:
  std::map<std::string, platform::FileIdentity, std::less<>> made_;
};

}  // namespace quillory
