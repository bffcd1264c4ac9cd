#include "tally/ranking.h"

#include <string>
#include <utility>

#include "app/work_files.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "screen/catalogue.h"

namespace quillory {
namespace {

constexpr int kChannel = 1;

int load_ranking_table(RunState& state) {
  Channels& files = state.files;
  int ranked_count = 0;
  files.open_file(kCountsFile, kChannel, Mode::read);
  File& list = files.reading(kChannel);
  while (!list.at_end_of_data()) {
    ++ranked_count;
    if (ranked_count > kRankingRows) {
      throw Failure(
          "cannot rank", kCountsFile, {},
          "it lists more names than the ranking table's " + std::to_string(kRankingRows) + " rows");
    }
    RankEntry& row = state.ranking_table[static_cast<std::size_t>(ranked_count)];
    read_text_item(list, row.name);
    row.count = read_number_item(list);
  }
  files.close_file(kChannel);
  return ranked_count;
}

void order_by_count(std::vector<RankEntry>& table, int ranked_count) {
  for (int j = 1; j <= ranked_count; ++j) {
    int best = j;
    float best_count = table[static_cast<std::size_t>(j)].count;
    for (int k = j + 1; k <= ranked_count; ++k) {
      if (table[static_cast<std::size_t>(k)].count > best_count) {
        best = k;
        best_count = table[static_cast<std::size_t>(k)].count;
      }
    }
    RankEntry& here = table[static_cast<std::size_t>(j)];
    RankEntry& picked = table[static_cast<std::size_t>(best)];
    std::swap(here.count, picked.count);
    swap_fields(here.name, picked.name);
  }
}

// The top-60 table is filled by way of file4.dat, so that each field gets
// what the item reader gives back: a row no name reached holds 12 bytes
// 0x00, which read back as the empty text.
void fill_top_60(RunState& state) {
  Channels& files = state.files;
  files.open_file(kTopRowsFile, kChannel, Mode::write);
  for (int i = 1; i <= kBulletinRows; ++i) {
    const RankEntry& row = state.ranking_table[static_cast<std::size_t>(i)];
    write_field_record(files.writing(kChannel), row.name.text(), row.count);
  }
  files.close_file(kChannel);

  files.open_file(kTopRowsFile, kChannel, Mode::read);
  File& rows = files.reading(kChannel);
  for (int i = 1; i <= kBulletinRows; ++i) {
    BulletinEntry& entry = state.top_60[static_cast<std::size_t>(i)];
    read_text_item(rows, entry.name);
    read_text_item(rows, entry.count_text);
  }
  files.close_file(kChannel);
}

}  // namespace

void rank_list(RunState& state) {
  const int ranked_count = load_ranking_table(state);
  order_by_count(state.ranking_table, ranked_count);
  fill_top_60(state);
  state.sysop_field.assign(state.configuration.sysop_name);
  show(state.screen, Message::creating_mono);
  show(state.screen, Message::creating_ansi);
  state.screen.present();
  for (int i = 1; i <= kBulletinRows; ++i) {
    FixedField<5>& count_text = state.top_60[static_cast<std::size_t>(i)].count_text;
    if (text_value(trim_right(count_text.text())) == 0) count_text.assign("    ");
  }
}

}  // namespace quillory
