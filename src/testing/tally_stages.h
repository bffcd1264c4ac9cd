// Test support for the tally tests, benchmark and fuzz target (header-only): the
// parts of a run that the tally stages work on, the stages called on them,
// and the records of work files. The stages use plain file names, so each
// test runs them in a WorkDir.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/channel.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/text.h"
#include "scan/recorded_name.h"
#include "screen/console.h"
#include "tally/counting.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"
#include "tally/tally.h"
#include "tally/thinning.h"
#include "testing/literal_tally.h"
#include "testing/one_pass_tally.h"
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
  CountedList list;
  Ranking ranking;
};

// Makes the work file `name` holding `bytes` as a stage before would: through
// the state's channels, so that the run's registry knows it as its own.
inline void write_work_file(TallyState& state, const char* name, std::string_view bytes) {
  constexpr Channel kChannel = Channel::three;
  state.files.open_file(name, kChannel, Mode::write);
  state.files.writing(kChannel).write(bytes);
  state.files.close_file(kChannel);
}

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
  return state;
}

// The names as the scan records them.
inline std::vector<std::string> recorded_names(const std::vector<std::string>& names) {
  std::vector<std::string> recorded;
  Text changed;
  for (const std::string& name : names) recorded.emplace_back(recorded_name(name, changed));
  return recorded;
}

// Writes file1.dat as the scan does, one record per name as recorded, and
// gives those to the state's tally.
inline void record_downloads(TallyState& state, const std::vector<std::string>& names) {
  const std::vector<std::string> recorded = recorded_names(names);
  write_work_file(state, "file1.dat", name_records(recorded));
  for (const std::string& name : recorded) state.name_tally.add(name);
}

// What a tally stage made, into `s`: false when there was nothing to count.
inline bool keep(TallyState& s, std::optional<Tally> made) {
  if (!made) return false;
  s.list = made->list;
  s.ranking = std::move(made->ranking);
  return true;
}

// The stages, each given the parts of `state` it uses. The counting ones
// tell whether there was anything to count.
inline bool tally_downloads(TallyState& s) {
  return quillory::tally_downloads(s.files, s.screen, s.name_tally);
}
inline void recount_list(TallyState& s) { quillory::recount_list(s.files, s.list); }
inline void thin_list(TallyState& s) { quillory::thin_list(s.files, s.screen, s.list); }
inline void thin_to_limit(TallyState& s) { quillory::thin_to_limit(s.files, s.screen, s.list); }
inline void rank_list(TallyState& s) { s.ranking = quillory::rank_list(s.files); }
inline bool tally_and_rank(TallyState& s) {
  return keep(s, quillory::tally_and_rank(s.files, s.screen, s.name_tally));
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
inline bool tally_downloads(tally_testing::TallyState& s) {
  return literal::tally_downloads(s.files, s.screen, s.name_tally);
}
inline void thin_to_limit(tally_testing::TallyState& s) {
  literal::thin_to_limit(s.files, s.screen, s.list);
}
inline bool tally_and_rank(tally_testing::TallyState& s) {
  return tally_testing::keep(s, literal::tally_and_rank(s.files, s.screen, s.name_tally));
}

}  // namespace quillory::literal

namespace quillory::one_pass {

// The counting from file1.dat alone, then the fast recount, thinning and
// ranking.
inline bool tally_downloads(tally_testing::TallyState& s) {
  return one_pass::tally_downloads(s.files, s.screen, s.name_tally);
}
inline bool tally_and_rank(tally_testing::TallyState& s) {
  if (!one_pass::tally_downloads(s)) return false;
  std::optional<Tally> tally(std::in_place);
  quillory::recount_list(s.files, tally->list);
  quillory::thin_to_limit(s.files, s.screen, tally->list);
  tally->ranking = quillory::rank_list(s.files);
  return tally_testing::keep(s, std::move(tally));
}

}  // namespace quillory::one_pass
