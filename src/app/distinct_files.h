// The run's files must be distinct: a bulletin written over the log, the
// configuration, the other bulletin or a work file would destroy it, and a
// log that is a work file would be emptied by the reset. Checked right after
// the configuration is read, before anything is shown, written or deleted.
#pragma once

#include "app/configuration.h"
#include "bulletin/bulletin_file.h"

namespace quillory {

// Fails unless each bulletin is another file than the log, quillory.cfg,
// the other bulletin and the five work files of the current directory, and
// the log another file than the work files. Two paths are the same file
// when both exist and are one file (symbolic links followed, hard links
// included), or, when one of them does not exist, when both lead to the
// same absolute path (platform::absolute_path). What stands at each
// bulletin's path is taken from its place, found before (`ansi`, `mono`). A file that exists and
// is not a regular file (a device such as /dev/null, a FIFO) may stand in
// several places. An empty path is left to the stage that opens it.
//
// The Failure names both roles and paths: `the ANSI bulletin "LOG.LNK" is
// the log "ACTIVITY.LOG"`, the second path left out when both are written
// alike (`the ANSI bulletin "ACTIVITY.LOG" is the log`).
void check_distinct_files(const Configuration& configuration, const BulletinPlace& ansi,
                          const BulletinPlace& mono);

}  // namespace quillory
