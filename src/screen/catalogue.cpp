#include "screen/catalogue.h"

#include <algorithm>
#include <array>
#include <string>

#include "quillory/version.h"
#include "records/programmer_error.h"
#include "screen/console.h"

namespace quillory {
namespace {

// The title lines fill columns 18 to 69.
constexpr std::size_t kTitleWidth = 52;

// "Quillory   (v 3.1)" from column 18, with the version the build gives, and
// the date ending at column 69.
constexpr std::string_view kTitleLead = "Quillory   (v ";
constexpr std::string_view kTitleDate = "December 02, 1994";
static_assert(kTitleLead.size() + kVersion.size() + 1 < kTitleWidth - kTitleDate.size(),
              "a blank stands between the version and the date");
constexpr auto kTitleBytes = [] {
  std::array<char, kTitleWidth> bytes{};
  bytes.fill(' ');
  auto out = std::copy(kTitleLead.begin(), kTitleLead.end(), bytes.begin());
  out = std::copy(kVersion.begin(), kVersion.end(), out);
  *out = ')';
  std::copy(kTitleDate.begin(), kTitleDate.end(), bytes.end() - kTitleDate.size());
  return bytes;
}();
constexpr std::string_view kTitleLine(kTitleBytes.data(), kTitleBytes.size());

constexpr std::string_view kMakerLine = "      Top 60 download bulletins for BBS SysOps      ";
static_assert(kMakerLine.size() == kTitleWidth && kCopyrightLine.size() == kTitleWidth);

// What an entry writes after its colour and cursor move.
enum class Shows {
  fixed_text,  // the entry's own text
  given_text,  // a text of the run, cut to kGivenTextWidth characters
  number,      // a number of the run, in its printed form
  nothing,     // only the cursor move
};

// The two dates of the scan are shown from column 50 and never take more
// than the 8 characters the log's logoff line gives them.
constexpr std::size_t kGivenTextWidth = 8;
constexpr int kUnchanged = -1;

struct Entry {
  Message message;
  int row;
  int column;
  int colour;  // foreground on background 0, or kUnchanged
  Shows shows;
  std::string_view text;
};

// Entry number, row, column, colour, what it shows.
constexpr std::array<Entry, 18> kCatalogue = {{
    // clang-format off
    /*  1 */ {Message::title,            1, 18, 15, Shows::fixed_text, kTitleLine},
    /*  2 */ {Message::maker_line,       3, 18, 15, Shows::fixed_text, kMakerLine},
    /*  3 */ {Message::copyright_line,   5, 18, 10, Shows::fixed_text, kCopyrightLine},
    /*  4 */ {Message::analyzing,       12, 24, 12, Shows::fixed_text, " Analyzing file listing,"},
    /*  5 */ {Message::analyzing_wait,  12, 50, 13, Shows::fixed_text, "Please wait..."},
    /*  6 */ {Message::log_start_label,  8, 31,  3, Shows::fixed_text, "Log Start Date Is:"},
    /*  7 */ {Message::log_start_date,   8, 50, 14, Shows::given_text, {}},
    /*  8 */ {Message::reading_label,    9, 31,  3, Shows::fixed_text, "Reading Data From:  "},
    /*  9 */ {Message::reading_date,     9, 50, 14, Shows::given_text, {}},
    /* 10 */ {Message::downloads_label, 14, 34, 11, Shows::fixed_text, "Downloads Found = "},
    /* 11 */ {Message::downloads_count, 14, 51, 14, Shows::number,     {}},
    /* 12 */ {Message::counting,        12, 23, 12, Shows::fixed_text, "Counting downloaded files,"},
    /* 13 */ {Message::counting_wait,   12, 50, 13, Shows::fixed_text, "Please wait..."},
    /* 14 */ {Message::sorting,         12, 23, 12, Shows::fixed_text, " Sorting file information"},
    /* 15 */ {Message::thinning,        12, 23, 12, Shows::fixed_text, "   Thinning files........"},
    /* 16 */ {Message::before_copy,     20,  1, kUnchanged, Shows::nothing, {}},
    /* 17 */ {Message::creating_mono,   18, 33,  7, Shows::fixed_text, "Creating MONO Bulletin."},
    /* 18 */ {Message::creating_ansi,   19, 33,  9, Shows::fixed_text, "Creating ANSI Bulletin."},
    // clang-format on
}};

constexpr bool numbered_in_order() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    if (static_cast<std::size_t>(kCatalogue[i].message) != i + 1) return false;
  }
  return true;
}
static_assert(numbered_in_order(), "the table is indexed by entry number");

constexpr bool fits_its_row() {
  for (const Entry& e : kCatalogue) {
    if (e.column - 1 + e.text.size() > Console::kColumns) return false;
  }
  return true;
}
static_assert(fits_its_row(), "no fixed text runs past column 80");

const Entry& entry_of(Message message) {
  const auto number = static_cast<std::size_t>(message);
  expect_contract(number >= 1 && number <= kCatalogue.size(), "screen catalogue: no such entry");
  return kCatalogue[number - 1];
}

// The colour and the cursor move of an entry, after checking that the
// caller gives what the entry shows.
const Entry& place(Console& console, Message message, Shows given) {
  const Entry& entry = entry_of(message);
  const bool fixed = entry.shows == Shows::fixed_text || entry.shows == Shows::nothing;
  expect_contract(given == Shows::fixed_text ? fixed : entry.shows == given,
                  "screen catalogue: an entry shown with the wrong kind of value");
  if (entry.colour != kUnchanged) console.set_colour(entry.colour, 0);
  console.move_cursor(entry.row, entry.column);
  return entry;
}

}  // namespace

void show(Console& console, Message message) {
  const Entry& entry = place(console, message, Shows::fixed_text);
  if (entry.shows == Shows::fixed_text) console.show_message(entry.text);
}

void show(Console& console, Message message, std::string_view text) {
  place(console, message, Shows::given_text);
  console.show_message(text.substr(0, kGivenTextWidth));
}

void show(Console& console, Message message, float number) {
  place(console, message, Shows::number);
  console.show_number(number);
}

int row_of(Message message) { return entry_of(message).row; }

}  // namespace quillory
