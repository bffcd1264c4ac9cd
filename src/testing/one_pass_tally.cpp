/*
 * Counts how often each item occurs in the download list, in a single reading. The loop keeps
 * totals in a hash map and writes each name not yet held to the names file; when the list ends, a
 * second loop joins names and totals into the counts file. The download channel must already be
 * open when the counting starts.
 */
#include "testing/one_pass_tally.h"

#include <cstdint>
#include <unordered_map>

#include "records/field_record.h"
#include "records/work_files.h"
#include "screen/catalogue.h"
#include "tally/counting.h"
#include "testing/appended_records.h"

namespace quillory::one_pass {
namespace {

constexpr Channel kDownloadsChannel = Channel::one;
constexpr Channel kNamesChannel = Channel::two;
constexpr Channel kCountsChannel = Channel::three;

using ItemCounts = std::unordered_map<Text, std::uint64_t, TextHash, std::equal_to<>>;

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
    // An existing total is kept and only a new item starts at 0, so A, B, A ends with A at 2 and B
    // at 1.
    auto [counted, _] = counts.try_emplace(item, 0);
    ++counted->second;
    // Whether a name is written depends on `names`, not on the map having gained an entry.
    if (!names.holds(item)) {
      write_field_record(files.writing(kNamesChannel), item);
      names.append(item);
    }
  }
  files.close_file(kNamesChannel);
  show(screen, Message::sorting);
  screen.present();
  files.close_file(kDownloadsChannel);

  files.open_file(kCountsFile, kCountsChannel, Mode::append);
  // The rows follow `names`, since the map has no dependable order.
  for (const Text& name : names.items()) {
    const auto found = counts.find(name);
    // A name never counted as an item gets 0; dereferencing end() would be undefined.
    const std::uint64_t records = found == counts.end() ? 0 : found->second;
    write_field_record(files.writing(kCountsChannel), name, download_count(records));
  }
  files.close_file(kCountsChannel);
}

}  // namespace

bool tally_downloads(Channels& files, Console& screen, const NameTally& names) {
  show(screen, Message::counting);
  show(screen, Message::counting_wait);
  screen.present();
  // On failure neither output file has been opened here, though the counting messages are already
  // shown.
  if (!open_download_list(files, names, kDownloadsChannel)) return false;
  count_from_file(files, screen);
  return true;
}

}  // namespace quillory::one_pass
