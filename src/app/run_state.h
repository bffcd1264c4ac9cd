// The values a run carries from one stage to the next, and the five lines
// of quillory.cfg. Stages are functions of a RunState: they change it and
// the files, and report failures only by throwing Failure.
#pragma once

#include <array>
#include <vector>

#include "records/channel.h"
#include "records/fixed_field.h"
#include "records/text.h"
#include "scan/item_cells.h"
#include "screen/console.h"
#include "tally/name_tally.h"

namespace quillory {

// The five lines of quillory.cfg, in file order, exactly as read.
struct Configuration {
  Text bbs_name;
  Text sysop_name;
  Text log_path;
  Text ansi_bulletin_path;
  Text mono_bulletin_path;
};

// One row of the ranking table.
struct RankEntry {
  FixedField<12> name;
  float count = 0;
};

// One row of the top-60 table, ready to print.
struct BulletinEntry {
  FixedField<18> name;
  FixedField<5> count_text;
};

inline constexpr int kRankingRows = 2000;
inline constexpr int kBulletinRows = 60;
inline constexpr int kMostListed = 200;

struct RunState {
  Configuration configuration;
  float thin_threshold = 0;
  Text since_date;
  float logoff_seen = 0;
  Text logoff_tail;
  float downloads_found = 0;
  Text name_accumulator;
  // The name extraction's 50 one-character cells.
  ItemCells item_chars;
  float listed_count = 0;
  // Rows 1 to 2000 (row 0 unused).
  std::vector<RankEntry> ranking_table = std::vector<RankEntry>(kRankingRows + 1);
  // Rows 1 to 60 (row 0 unused).
  std::array<BulletinEntry, kBulletinRows + 1> top_60{};
  FixedField<35> sysop_field;
  // The download names as file1.dat will read back, gathered by the scan.
  NameTally name_tally;

  Channels files;
  Console screen;
};

}  // namespace quillory
