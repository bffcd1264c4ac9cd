#include "tally/ranking.h"

#include <cstdint>
#include <string>
#include <utility>

#include "records/failure.h"
#include "records/field_record.h"
#include "records/work_files.h"

namespace quillory {
namespace {

// file3.dat is read, then file4.dat written and read back, on one channel.
constexpr Channel kCountsChannel = Channel::one;
constexpr Channel kTopRowsChannel = Channel::one;

int load_ranking_table(Channels& files, Ranking& ranking) {
  int ranked_count = 0;
  files.open_file(kCountsFile, kCountsChannel, Mode::read);
  File& list = files.reading(kCountsChannel);
  while (!list.at_end_of_data()) {
    ++ranked_count;
    if (ranked_count > kRankingRows) {
      throw Failure(
          "cannot rank", kCountsFile, {},
          "it lists more names than the ranking table's " + std::to_string(kRankingRows) + " rows");
    }
    RankEntry& row = ranking.ranking_table[static_cast<std::size_t>(ranked_count)];
    read_text_item(list, row.name);
    row.count = read_number_item(list);
  }
  files.close_file(kCountsChannel);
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

// The count of a bulletin row holds five characters. A count of 100000 or
// more would be cut to the first five digits of its text ("12345" for
// 123456, listed below smaller counts), so it is given in thousands or, from
// 10000000 on, in millions, rounded down: the count the list was ordered
// by, from the ranking table.
constexpr float kThousandsFrom = 100000;
constexpr float kMillionsFrom = 10000000;

Text large_count_text(float count) {
  const auto whole = static_cast<std::uint32_t>(count);
  if (count >= kMillionsFrom) return std::to_string(whole / 1000000) + "M";
  return std::to_string(whole / 1000) + "k";
}

// The top-60 table is filled by way of file4.dat, so that each field gets
// what the item reader gives back: a row no name reached holds 12 bytes
// 0x00, which read back as the empty text.
void fill_top_60(Channels& files, Ranking& ranking) {
  files.open_file(kTopRowsFile, kTopRowsChannel, Mode::write);
  for (int i = 1; i <= kBulletinRows; ++i) {
    const RankEntry& row = ranking.ranking_table[static_cast<std::size_t>(i)];
    write_field_record(files.writing(kTopRowsChannel), row.name.text(), row.count);
  }
  files.close_file(kTopRowsChannel);

  files.open_file(kTopRowsFile, kTopRowsChannel, Mode::read);
  File& rows = files.reading(kTopRowsChannel);
  for (int i = 1; i <= kBulletinRows; ++i) {
    BulletinEntry& entry = ranking.top_60[static_cast<std::size_t>(i)];
    read_text_item(rows, entry.name);
    read_text_item(rows, entry.count_text);
    const float count = ranking.ranking_table[static_cast<std::size_t>(i)].count;
    if (count >= kThousandsFrom) entry.count_text.assign(large_count_text(count));
  }
  files.close_file(kTopRowsChannel);
}

}  // namespace

Ranking rank_list(Channels& files) {
  Ranking ranking;
  const int ranked_count = load_ranking_table(files, ranking);
  order_by_count(ranking.ranking_table, ranked_count);
  fill_top_60(files, ranking);
  for (int i = 1; i <= kBulletinRows; ++i) {
    FixedField<5>& count_text = ranking.top_60[static_cast<std::size_t>(i)].count_text;
    if (text_value(trim_right(count_text.text())) == 0) count_text.assign("    ");
  }
  return ranking;
}

}  // namespace quillory
