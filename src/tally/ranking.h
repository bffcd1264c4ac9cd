// The ranking: the (at most 200) names of file3.dat, ordered by count from
// the most downloaded down, become the top-60 table that both bulletins
// print.
#pragma once

#include <array>
#include <vector>

#include "records/channel.h"
#include "records/fixed_field.h"

namespace quillory {

inline constexpr int kRankingRows = 2000;
inline constexpr int kBulletinRows = 60;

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

// Rows 1 to 60 of the top-60 table (row 0 unused).
using TopTable = std::array<BulletinEntry, kBulletinRows + 1>;

// What the ranking makes: the ordered table and the top-60 table that both
// bulletins print.
struct Ranking {
  // Rows 1 to 2000 (row 0 unused).
  std::vector<RankEntry> ranking_table = std::vector<RankEntry>(kRankingRows + 1);
  TopTable top_60{};
};

// Loads file3.dat (channel 1 of `files`) into rows 1 on of the ranking table, each name
// cut or padded to 12 characters; orders the loaded rows by a selection
// sort on the counts, largest first, in which an equal count never
// replaces the row picked so far, so that P 1, Q 2, R 1, S 2 end as
// Q 2, S 2, R 1, P 1; writes rows 1 to 60 to file4.dat (name field of 12
// bytes, count) and reads them back into the top-60 table, the count as
// text, so that a row no name reached arrives as 18 blanks and "0", except
// that a count of 100000 or more is given in thousands rounded down with a
// "k" (123456 as "123k"), and from 10000000 on in millions with an "M"
// (16777216 as "16M"), since its text would not fit the five characters;
// and blanks every count_text whose value is 0. file4.dat stays. Failures:
// a missing or unreadable file3.dat or file4.dat, a failed write, and a
// file3.dat of more than 2000 records (the table's rows).
Ranking rank_list(Channels& files);

}  // namespace quillory
