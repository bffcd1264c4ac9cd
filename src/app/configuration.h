// quillory.cfg: five lines, read once at the start of a run.
#pragma once

#include <string>

#include "records/channel.h"
#include "records/text.h"

namespace quillory {

// The five lines of quillory.cfg, in file order, exactly as read.
struct Configuration {
  Text bbs_name;
  Text sysop_name;
  Text log_path;
  Text ansi_bulletin_path;
  Text mono_bulletin_path;
};

inline constexpr const char* kConfigurationFile = "quillory.cfg";

// Reads the first five lines of quillory.cfg in the current directory,
// through channel 1 of `files`. A UTF-8 byte-order mark at the start of the
// file is skipped. Lines end at CR (an LF right after it belongs to the line
// end); nothing is trimmed; lines after the fifth are never read. The
// board's and the SysOp's names (lines 1 and 2) are converted from UTF-8 to
// CP437 where utf8_to_cp437 can; the paths are kept byte for byte. A
// missing file, or one whose data end before the fifth line
// begins, is a failure; when the file holds an LF without a CR before it,
// the message says that the lines must end with CR LF.
Configuration read_configuration(Channels& files);

}  // namespace quillory
