/*
 * Tallies downloads by repeated passes over files, so that a name's count depends on nothing but
 * item comparisons. The download list is first reduced to distinct names in order of first
 * appearance, then each of those names is counted by a full pass over the list. The resulting
 * records are recounted, thinned to the limit and ranked. Channels are shared between the
 * functions, so each must be closed before another function opens it.
 */
#include "testing/literal_tally.h"

#include "records/field_record.h"
#include "records/work_files.h"
#include "screen/catalogue.h"
#include "tally/counting.h"
#include "tally/ranking.h"
#include "tally/thinning.h"

namespace quillory::literal {
namespace {

constexpr Channel kDownloadsChannel = Channel::one;
constexpr Channel kNamesChannel = Channel::two;
constexpr Channel kCountsChannel = Channel::three;

}  // namespace

void add_if_new(Channels& files, std::string_view name) {
  files.open_file(kNamesFile, kNamesChannel, Mode::read);
  for (;;) {
    File& names = files.reading(kNamesChannel);
    if (names.at_end_of_data()) {
      files.close_file(kNamesChannel);
      files.open_file(kNamesFile, kNamesChannel, Mode::append);
      write_field_record(files.writing(kNamesChannel), name);
      files.close_file(kNamesChannel);
      return;
    }
    // The first match ends the search, so the append above is reached only after every stored name
    // has compared unequal.
    if (read_text_item(names) == name) {
      files.close_file(kNamesChannel);
      return;
    }
  }
}

void count_and_append(Channels& files, std::string_view name) {
  // A float stops growing at 16777216, where adding 1 rounds back to the same value.
  float count = 0;
  files.open_file(kDownloadsFile, kDownloadsChannel, Mode::read);
  while (!files.reading(kDownloadsChannel).at_end_of_data()) {
    if (read_text_item(files.reading(kDownloadsChannel)) == name) count += 1;
  }
  files.open_file(kCountsFile, kCountsChannel, Mode::append);
  write_field_record(files.writing(kCountsChannel), name, count);
  files.close_file(kCountsChannel);
  files.close_file(kDownloadsChannel);
}

bool tally_downloads(Channels& files, Console& screen, const NameTally& names) {
  show(screen, Message::counting);
  show(screen, Message::counting_wait);
  if (!open_download_list(files, names, kDownloadsChannel)) return false;
  Text name = read_text_item(files.reading(kDownloadsChannel));
  files.open_file(kNamesFile, kNamesChannel, Mode::write);
  write_field_record(files.writing(kNamesChannel), name);
  files.close_file(kNamesChannel);
  while (!files.reading(kDownloadsChannel).at_end_of_data()) {
    name = read_text_item(files.reading(kDownloadsChannel));
    add_if_new(files, name);
  }
  show(screen, Message::sorting);
  // count_and_append opens this channel again for every name, so it must be free by now.
  files.close_file(kDownloadsChannel);

  files.open_file(kNamesFile, kNamesChannel, Mode::read);
  // Channel 2 keeps its place while count_and_append works on channels 1 and 3. Items A, B, A
  // leave names A, B here and append (A, 2), then (B, 1).
  while (!files.reading(kNamesChannel).at_end_of_data()) {
    name = read_text_item(files.reading(kNamesChannel));
    count_and_append(files, name);
  }
  files.close_file(kNamesChannel);
  return true;
}

void thin_to_limit(Channels& files, Console& screen, CountedList& list) {
  while (list.listed_count > kMostListed) {
    thin_list(files, screen, list);
    recount_list(files, list);
  }
}

std::optional<Tally> tally_and_rank(Channels& files, Console& screen, const NameTally& names) {
  // The qualifier matters: argument-dependent lookup would also find quillory::tally_downloads
  // through the argument types.
  if (!literal::tally_downloads(files, screen, names)) return std::nullopt;
  std::optional<Tally> tally(std::in_place);
  // The thinning loop tests listed_count before its first pass, so the list is counted first.
  recount_list(files, tally->list);
  literal::thin_to_limit(files, screen, tally->list);
  tally->ranking = rank_list(files);
  return tally;
}

}  // namespace quillory::literal
