// Test support for the tally tests, benchmark and fuzz target (header-only): the
// parts of a run that the tally stages work on, the stages called on them,
// and the records of work files. The stages use plain file names, so each
// test runs them in a WorkDir.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/channel.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/text.h"
#include "screen/console.h"
#include "tally/counting.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"
#include "tally/tally.h"
#include "tally/thinning.h"
#include "testing/literal_tally.h"
#include "testing/temp_dir.h"

namespace quillory::tally_testing {

using testing::file_bytes;
using testing::WorkDir;
using testing::write_file;

// What the tally stages read and make in a run.
struct TallyState {
  Channels files;
  Console screen;
  NameTally name_tally;
  Text sysop_name;
  CountedList list;
  Ranking ranking;
};

// The bytes of one-text-item records, and of (text, number) records.
inline std::string name_records(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) append_field_record(bytes, name);
  return bytes;
}
struct Counted {
  std::string name;
  float count;
};
inline std::string count_records(const std::vector<Counted>& rows) {
  std::string bytes;
  for (const Counted& row : rows) append_field_record(bytes, row.name, row.count);
  return bytes;
}

// A state as the run has it when the counting stage begins.
inline std::unique_ptr<TallyState> counting_state() {
  auto state = std::make_unique<TallyState>();
  state->screen.clear_screen();
  state->list.thin_threshold = 1;
  state->sysop_name = "Sam SysOp";
  return state;
}

// Writes file1.dat as the scan does, one record per name, and gives the
// names to the state's tally.
inline void record_downloads(TallyState& state, const std::vector<std::string>& names) {
  write_file("file1.dat", name_records(names));
  for (const std::string& name : names) state.name_tally.add(name);
}

// The stages, each given the parts of `state` it uses.
inline void tally_downloads(TallyState& s) {
  quillory::tally_downloads(s.files, s.screen, s.name_tally);
}
inline void recount_list(TallyState& s) { quillory::recount_list(s.files, s.list); }
inline void thin_list(TallyState& s) { quillory::thin_list(s.files, s.screen, s.list); }
inline void thin_to_limit(TallyState& s) { quillory::thin_to_limit(s.files, s.screen, s.list); }
inline void rank_list(TallyState& s) {
  quillory::rank_list(s.files, s.screen, s.sysop_name, s.ranking);
}
inline void tally_and_rank(TallyState& s) {
  quillory::tally_and_rank(s.files, s.screen, s.name_tally, s.sysop_name, s.list, s.ranking);
}

// The message of the Failure that `action` throws, or "" when none.
template <class Action>
std::string failure_message(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace quillory::tally_testing

namespace quillory::literal {

// The literal stages on the same parts.
inline void tally_downloads(tally_testing::TallyState& s) {
  literal::tally_downloads(s.files, s.screen, s.name_tally);
}
inline void thin_to_limit(tally_testing::TallyState& s) {
  literal::thin_to_limit(s.files, s.screen, s.list);
}
inline void tally_and_rank(tally_testing::TallyState& s) {
  literal::tally_and_rank(s.files, s.screen, s.name_tally, s.sysop_name, s.list, s.ranking);
}

}  // namespace quillory::literal
