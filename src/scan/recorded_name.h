// Text a caller chose, as the work files and both bulletins carry it: the
// download names, and the since date, which comes from the first logoff
// item, and a caller's upload description can be one.
//
// A download name as it is recorded in file1.dat, and so as the work files,
// the counts and both bulletins carry it. A record is a quoted item, so a
// double quote in a name would end the item early and shift every record
// after it; and the bulletins are shown raw on callers' terminals, so a
// control byte (ESC above all) would reach them as a command. Each double
// quote therefore becomes an apostrophe and each byte 0x01 to 0x1F and 0x7F
// a question mark: A"B.ZIP is recorded, counted and shown as A'B.ZIP. The
// byte 0x00 stays; the item reader drops it when the record is read back.
// Bytes 0x80 to 0xFF are code page 437's characters and stay as well.
//
// The board acts on its display codes, a word between two "@" (@CLS@ clears
// the caller's screen, @PAUSE@ waits for a key), wherever they stand in a
// bulletin. So a name that holds two "@" or more has each "@" changed to a
// question mark as well: @CLS@.ZIP is recorded, counted and shown as
// ?CLS?.ZIP, as one name with ?CLS?.ZIP itself. A single "@" cannot make a
// code and stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/text.h"

namespace quillory {

// The name to record for the extracted `name`: `name` itself when it holds
// no byte that must change (nearly every name), else `changed`, filled with
// the name so changed, as a view valid until `changed` is next touched.
std::string_view recorded_name(std::string_view name, Text& changed);

// The usual name, in one look: whether the `n` bytes at `p` (1 to 16, with
// 16 bytes from `p` readable) are recorded as they are and hold no 0x00, so
// that the tally may count them by their key; and if so, that key in
// `front` and `back`: the name's bytes in order, as two little-endian words
// with zeros above them.
bool plain_short_name(const char* p, std::size_t n, std::uint64_t& front, std::uint64_t& back);

// The since date as both bulletins print it: each byte 0x01 to 0x1F and 0x7F
// becomes a question mark, and so does each "@" of a date that holds two or
// more, as in a recorded name; every other byte (a double quote, 0x00)
// stays. The status screen shows the date as it was taken.
Text printed_since_date(std::string_view since_date);

}  // namespace quillory
