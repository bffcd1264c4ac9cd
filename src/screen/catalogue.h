// The catalogue of everything the status screen shows: each entry is one
// set_colour (on background 0), one move_cursor and one show_message or
// show_number, at a fixed place. The entries are numbered as the run
// reaches them.
#pragma once

#include <string_view>

#include "quillory/version.h"

namespace quillory {

class Console;

// The copyright line (row 5); --version prints it after the version
// (quillory/version.h), which the title (row 1) shows too.
inline constexpr std::string_view kCopyrightLine =
    "Copyright (c) 2026 The Quillory Authors, MIT License";

enum class Message {
  title = 1,        // row 1: product name, version and date
  maker_line,       // row 3
  copyright_line,   // row 5
  analyzing,        // row 12: " Analyzing file listing,"
  analyzing_wait,   // row 12: "Please wait..."
  log_start_label,  // row 8: "Log Start Date Is:"
  log_start_date,   // row 8: since_date (text given)
  reading_label,    // row 9: "Reading Data From:  "
  reading_date,     // row 9: the first 8 characters of the last logoff item's tail (text given)
  downloads_label,  // row 14: "Downloads Found = "
  downloads_count,  // row 14: downloads_found (number given)
  counting,         // row 12: "Counting downloaded files,"
  counting_wait,    // row 12: "Please wait..."
  sorting,          // row 12: " Sorting file information"
  thinning,         // row 12: "   Thinning files........"
  before_copy,      // no text: only the cursor to row 20, column 1
  creating_mono,    // row 18: "Creating MONO Bulletin."
  creating_ansi,    // row 19: "Creating ANSI Bulletin."
};

// Shows an entry with its own fixed text, or (before_copy) only moves the
// cursor.
void show(Console& console, Message message);
// Shows an entry whose text is a value of the run (log_start_date,
// reading_date): at most its first 8 characters.
void show(Console& console, Message message, std::string_view text);
// Shows an entry whose text is a number (downloads_count), in its printed
// form.
void show(Console& console, Message message, float number);
// Giving an entry another kind of value than it shows is a fault of the
// caller, never of the run's data: the process ends (programmer_error).

// The screen row an entry is shown on (1 to 25).
int row_of(Message message);

}  // namespace quillory
