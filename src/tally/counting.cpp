/*
 * Writes file2.dat and file3.dat from the scan's tally in memory, then counts file3.dat's records
 * by reading them back. file1.dat is opened only so that its size can be held against the tally;
 * none of its records are read here. Two passes over the same entries give both files the same
 * order of names.
 */
#include "tally/counting.h"

#include <cstdint>
#include <string_view>

#include "platform/file_system.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/work_files.h"
#include "screen/catalogue.h"

namespace quillory {
namespace {

constexpr Channel kDownloadsChannel = Channel::one;
constexpr Channel kNamesChannel = Channel::two;
constexpr Channel kCountsChannel = Channel::three;
constexpr Channel kRecountChannel = Channel::one;

// Adding 1 to a single-precision 16777216 gives 16777216 again.
constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 24;

// file1.dat as the scan wrote it holds exactly the tally's records.
void check_download_list(File& list, const NameTally& tally) {
  // A record takes its name's length plus 4 bytes, so a lone "P" needs 5. An empty file would
  // match a tally of no records, 0 bytes to 0, hence the second condition.
  if (list.size_at_open() == tally.record_bytes() && tally.records() > 0) return;
  throw Failure("cannot count the downloads of", list.path(), {},
                "it holds " + std::to_string(list.size_at_open()) +
                    " bytes where the run's records take " + std::to_string(tally.record_bytes()) +
                    ", so another program changed it during the run");
}

void show_sorting(Console& screen) {
  show(screen, Message::sorting);
  screen.present();
}

// Recorded names hold no double quote, so they read back from file2.dat as
// written: the tally's distinct names are file2.dat's items.
void count_from_tally(Channels& files, Console& screen, const NameTally& tally) {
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

}  // namespace

float download_count(std::uint64_t records) {
  // The cap comes before the cast: 16777218 fits a float exactly, but adding 1 at a time never
  // gets past 16777216.
  return static_cast<float>(records < kCountLimit ? records : kCountLimit);
}

bool open_download_list(Channels& files, const NameTally& names, Channel channel) {
  try {
    files.open_file(kDownloadsFile, channel, Mode::read);
  } catch (const Failure& failure) {
    // A missing file is excused only when no name was recorded; otherwise the original failure
    // goes on to the caller.
    if (!failure.error().is(platform::ErrorKind::not_found) || names.records() != 0) throw;
    return false;
  }
  return true;
}

bool tally_downloads(Channels& files, Console& screen, const NameTally& names) {
  show(screen, Message::counting);
  show(screen, Message::counting_wait);
  screen.present();
  if (!open_download_list(files, names, kDownloadsChannel)) return false;
  // Must come before file2.dat is opened for writing, so that a mismatch leaves both output files
  // untouched.
  check_download_list(files.reading(kDownloadsChannel), names);
  count_from_tally(files, screen, names);
  return true;
}

void recount_list(Channels& files, CountedList& counted) {
  counted.listed_count = 0;
  files.open_file(kCountsFile, kRecountChannel, Mode::read);
  File& list = files.reading(kRecountChannel);
  while (!list.at_end_of_data()) {
    read_text_item(list);
    read_number_item(list);
    // Raised only after both reads, so a failure midway leaves the number of whole records before
    // it.
    counted.listed_count += 1;
  }
  files.close_file(kRecountChannel);
}

}  // namespace quillory
