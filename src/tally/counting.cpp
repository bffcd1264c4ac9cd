/*
 * Turns the recorded downloads into a list of distinct names and a list of those names with their
 * counts, then counts the records of the second list. The download list is opened first; its names
 * and counts then come from the scan's tally if that matches the file's size, or else from reading
 * the file item by item. Both ways finish the name list before they start the counts, and close
 * the download list in between, which frees channel one for the recount.
 */
#include "tally/counting.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/work_files.h"
#include "screen/catalogue.h"
#include "tally/appended_records.h"

namespace quillory {
namespace {

constexpr Channel kDownloadsChannel = Channel::one;
constexpr Channel kNamesChannel = Channel::two;
constexpr Channel kCountsChannel = Channel::three;
constexpr Channel kRecountChannel = Channel::one;

// Adding 1 to a single-precision 16777216 gives 16777216 again.
constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 24;

using ItemCounts = std::unordered_map<Text, std::uint64_t, TextHash, std::equal_to<>>;

// The tally stands for file1.dat when it is exact and the file holds
// exactly the bytes of its records.
bool tally_covers_download_list(const NameTally& tally) {
  // An empty tally would match an empty file, so it is turned away here and the reading path
  // decides.
  if (!tally.exact() || tally.records() == 0) return false;
  platform::FileInfo info;
  if (platform::path_info(kDownloadsFile, info)) return false;
  // Each record takes its name plus 4 bytes: P, Q, P make 15, so a tally fed only P (5) does not
  // match.
  return info.size == tally.record_bytes();
}

void show_sorting(Console& screen) {
  show(screen, Message::sorting);
  screen.present();
}

// Names without a double quote read back from file2.dat as written, so the
// tally's distinct names are file2.dat's items.
void count_from_tally(Channels& files, Console& screen, const NameTally& tally) {
  // One settled list feeds both loops, so the two files keep the same order.
  const auto& names = tally.names();
  files.open_file(kNamesFile, kNamesChannel, Mode::write);
  for (const NameTally::Entry& entry : names) {
    write_field_record(files.writing(kNamesChannel), entry.name);
  }
  files.close_file(kNamesChannel);
  show_sorting(screen);
  files.close_file(kDownloadsChannel);

  files.open_file(kCountsFile, kCountsChannel, Mode::append);
  for (const NameTally::Entry& entry : names) {
    write_field_record(files.writing(kCountsChannel), entry.name, download_count(entry.records));
  }
  files.close_file(kCountsChannel);
}

// Two views are kept: `counts` has the items of file1.dat, `names` those file2.dat reads back as.
// For ab"cd the item cd" is counted once, but file2.dat gives back cd, which gets 0.
void count_from_file(Channels& files, Console& screen) {
  ItemCounts counts;
  AppendedRecords names(kNamesFile);

  // The first record is read without a test for the end: file1.dat exists
  // only once a record has been written to it.
  Text item = read_text_item(files.reading(kDownloadsChannel));
  ++counts[item];
  files.open_file(kNamesFile, kNamesChannel, Mode::write);
  write_field_record(files.writing(kNamesChannel), item);
  names.append(item);
  while (!files.reading(kDownloadsChannel).at_end_of_data()) {
    item = read_text_item(files.reading(kDownloadsChannel));
    auto [counted, _] = counts.try_emplace(item, 0);
    ++counted->second;
    // Asks the read-back items, not `counts`: a counted item that does not read back whole is
    // written again when it recurs.
    if (!names.holds(item)) {
      write_field_record(files.writing(kNamesChannel), item);
      names.append(item);
    }
  }
  files.close_file(kNamesChannel);
  show_sorting(screen);
  files.close_file(kDownloadsChannel);

  files.open_file(kCountsFile, kCountsChannel, Mode::append);
  for (const Text& name : names.items()) {
    const auto found = counts.find(name);
    const std::uint64_t records = found == counts.end() ? 0 : found->second;
    write_field_record(files.writing(kCountsChannel), name, download_count(records));
  }
  files.close_file(kCountsChannel);
}

}  // namespace

float download_count(std::uint64_t records) {
  // Capped while still an integer; up to the limit the conversion is exact.
  return static_cast<float>(records < kCountLimit ? records : kCountLimit);
}

void open_download_list(Channels& files, const NameTally& names, Channel channel) {
  try {
    files.open_file(kDownloadsFile, channel, Mode::read);
  } catch (const Failure& failure) {
    // Once a name was recorded, a missing file has another cause, so the first failure passes
    // unchanged.
    if (!failure.error().is(platform::ErrorKind::not_found) || names.records() != 0) throw;
    throw Failure("cannot open {} for reading", kDownloadsFile, {},
                  "downloads were found in the log, but no download name could be taken from "
                  "any of them, so the file was never made");
  }
}

void tally_downloads(Channels& files, Console& screen, const NameTally& names) {
  show(screen, Message::counting);
  show(screen, Message::counting_wait);
  screen.present();
  // Opened even when the tally will serve, so a missing list fails before file2.dat is made.
  open_download_list(files, names, kDownloadsChannel);
  if (tally_covers_download_list(names)) {
    count_from_tally(files, screen, names);
  } else {
    count_from_file(files, screen);
  }
}

void recount_list(Channels& files, CountedList& counted) {
  counted.listed_count = 0;
  files.open_file(kCountsFile, kRecountChannel, Mode::read);
  File& list = files.reading(kRecountChannel);
  while (!list.at_end_of_data()) {
    read_text_item(list);
    read_number_item(list);
    // Raised only after both reads, so a record without its number is not counted.
    counted.listed_count += 1;
  }
  files.close_file(kRecountChannel);
}

}  // namespace quillory
