#include "testing/literal_tally.h"

#include "app/work_files.h"
#include "records/field_record.h"
#include "screen/catalogue.h"
#include "tally/counting.h"
#include "tally/ranking.h"
#include "tally/thinning.h"

namespace quillory::literal {
namespace {

constexpr int kDownloadsChannel = 1;
constexpr int kNamesChannel = 2;
constexpr int kCountsChannel = 3;

}  // namespace

void add_if_new(RunState& state, std::string_view name) {
  Channels& files = state.files;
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
    if (read_text_item(names) == name) {
      files.close_file(kNamesChannel);
      return;
    }
  }
}

void count_and_append(RunState& state, std::string_view name) {
  Channels& files = state.files;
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

void tally_downloads(RunState& state) {
  Channels& files = state.files;
  show(state.screen, Message::counting);
  show(state.screen, Message::counting_wait);
  open_download_list(state, kDownloadsChannel);
  Text name = read_text_item(files.reading(kDownloadsChannel));
  files.open_file(kNamesFile, kNamesChannel, Mode::write);
  write_field_record(files.writing(kNamesChannel), name);
  files.close_file(kNamesChannel);
  while (!files.reading(kDownloadsChannel).at_end_of_data()) {
    name = read_text_item(files.reading(kDownloadsChannel));
    add_if_new(state, name);
  }
  show(state.screen, Message::sorting);
  files.close_file(kDownloadsChannel);

  files.open_file(kNamesFile, kNamesChannel, Mode::read);
  while (!files.reading(kNamesChannel).at_end_of_data()) {
    name = read_text_item(files.reading(kNamesChannel));
    count_and_append(state, name);
  }
  files.close_file(kNamesChannel);
}

void thin_to_limit(RunState& state) {
  while (state.listed_count > kMostListed) {
    thin_list(state);
    recount_list(state);
  }
}

void tally_and_rank(RunState& state) {
  literal::tally_downloads(state);
  recount_list(state);
  literal::thin_to_limit(state);
  rank_list(state);
}

}  // namespace quillory::literal
