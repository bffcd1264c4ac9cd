// Test support for the bulletin tests: top-60 tables filled the way the
// ranking fills them, the fixed input behind the golden files, and the
// golden-file comparison. Header-only, for the test binary.
//
// The golden files are made by the writers themselves; run the tests once
// with QUILLORY_UPDATE_GOLDEN=1 to rewrite them, then check the bytes by
// hand before keeping them (the size, line and cell tests beside them say
// what to look for).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletin/grid.h"
#include "records/fixed_field.h"
#include "tally/ranking.h"
#include "testing/temp_dir.h"

namespace quillory::testing {

struct Ranked {
  std::string name;
  std::string count_text;
};

// Rows 1 to ranked.size() hold the names as the ranking prints them: cut to
// 12 characters, then blanks up to 18; the count's text, then blanks up to
// 5. Every later row holds 18 blanks and 5 blanks.
inline grid::TopTable top_table(const std::vector<Ranked>& ranked) {
  grid::TopTable table{};
  for (std::size_t row = 1; row <= kBulletinRows; ++row) {
    if (row <= ranked.size()) {
      FixedField<12> name;
      name.assign(ranked[row - 1].name);
      table[row].name.assign(name.text());
      table[row].count_text.assign(ranked[row - 1].count_text);
    } else {
      table[row].name.assign("");
      table[row].count_text.assign("");
    }
  }
  return table;
}

// `count` names, each unlike the others, with counts falling from `count`.
inline std::vector<Ranked> ranked_names(int count) {
  std::vector<Ranked> ranked;
  for (int i = 1; i <= count; ++i) {
    ranked.push_back({"FILE" + std::to_string(i) + ".ZIP", std::to_string(count + 1 - i)});
  }
  return ranked;
}

// The fixed input of the golden files: a 20-character board name, an
// 8-character date, 37 ranked names (so both grids have filled and empty
// cells), among them a 5-character count, a name of exactly 12 characters
// and one that the ranking cut to 12.
struct BulletinInput {
  std::string bbs_name = "Crossroads Data Line";
  std::string since_date = "03/05/01";
  grid::TopTable top_60;
  std::string sysop_name;
};

// Calls a bulletin writer (prepare_mono_bulletin, prepare_ansi_bulletin) with
// `input` for the bulletin at `path`.
template <class Writer>
void write_bulletin(Writer writer, const std::string& path, const BulletinInput& input) {
  PreparedBulletin bulletin = writer(BulletinPlace("the bulletin", path), input.bbs_name,
                                     input.since_date, input.top_60, input.sysop_name);
  put_in_place(bulletin, nullptr);
}

inline BulletinInput golden_input() {
  BulletinInput input;
  std::vector<Ranked> ranked = {
      {"GAME.ZIP", "10000"},  {"PKZ204G1.EXE", "734"},    {"QMODEM45.ZIP", "512"},
      {"NEWS0301.TXT", "99"}, {"LONGFILENAME.ZIP", "42"}, {"A.B", "17"},
  };
  for (int i = 7; i <= 37; ++i) {
    ranked.push_back({"UTIL" + std::to_string(i) + ".ARJ", std::to_string(45 - i)});
  }
  input.top_60 = top_table(ranked);
  input.sysop_name = "Ada Lovelace";
  return input;
}

// The lines of a bulletin without their CR LF ends. Fails the test when the
// bytes do not end with CR LF.
inline std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string_view::npos;
       start = end + 2) {
    lines.emplace_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "bytes after the last CR LF";
  return lines;
}

inline std::string golden_path(std::string_view name) {
  return std::string(testing::native_path(QUILLORY_SOURCE_DIR)) + "/src/bulletin/testdata/" +
         std::string(name);
}

// Compares `bytes` with the golden file `name`; rewrites it instead when
// QUILLORY_UPDATE_GOLDEN is set.
inline void expect_golden(std::string_view name, const std::string& bytes) {
  const std::string path = golden_path(name);
  if (std::getenv("QUILLORY_UPDATE_GOLDEN") != nullptr) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "cannot read " << path;
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (golden == bytes) return;
  std::size_t at = 0;
  while (at < golden.size() && at < bytes.size() && golden[at] == bytes[at]) ++at;
  ADD_FAILURE() << name << " differs from byte " << at << " on (golden " << golden.size()
                << " bytes, made " << bytes.size() << ")";
}

}  // namespace quillory::testing
