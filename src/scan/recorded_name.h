// A download name as it is recorded in file1.dat, and so as the work files,
// the counts and both bulletins carry it. A record is a quoted item, so a
// double quote in a name would end the item early and shift every record
// after it; and the bulletins are shown raw on callers' terminals, so a
// control byte (ESC above all) would reach them as a command. Each double
// quote therefore becomes an apostrophe and each byte 0x01 to 0x1F and 0x7F
// a question mark: A"B.ZIP is recorded, counted and shown as A'B.ZIP. The
// byte 0x00 stays; the item reader drops it when the record is read back.
// Bytes 0x80 to 0xFF are code page 437's characters and stay as well.
#pragma once

#include <string_view>

#include "records/text.h"

namespace quillory {

// The name to record for the extracted `name`: `name` itself when it holds
// no byte that must change (nearly every name), else `changed`, filled with
// the name so changed, as a view valid until `changed` is next touched.
std::string_view recorded_name(std::string_view name, Text& changed);

}  // namespace quillory
