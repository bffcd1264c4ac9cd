// The tally's fast path against its plain forms. From the fuzzer's bytes
// comes the download list file1.dat, as a run hands it to the tally (none
// when the scan recorded no name), either as the records of a list of
// names (many distinct generated ones, so that thinning happens, mixed with
// fuzzed ones holding quotes, 0x00, 0x1A, CR and LF, recorded as the scan
// records them) or as raw bytes. The counting, recount, thinning loop and
// ranking then run three ways, each in a directory of its own:
//
//   fast, with the names also given to the run's tally as the scan does
//   (not for raw bytes, which no scan writes);
//   one pass over file1.dat (one_pass_tally.h);
//   literal (file1.dat read again per name, every thinning pass made).
//
// All three must end the same way (the same failure message, or none), with
// the same work files byte for byte, the same figures, ranking table,
// top-60 table, SysOp field and screen. The literal form makes every pass
// one at a time, so it is skipped when the fast run ends with a threshold
// that would take it too long (the fast runs are still compared).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "tally/tally.h"
#include "testing/tally_stages.h"

namespace quillory::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkFiles[] = {"file1.dat", "file2.dat", "file3.dat", "file4.dat",
                                      "file5.dat"};
constexpr float kMostLiteralThreshold = 600;

struct Outcome {
  std::string failure;  // empty when the stages ran to their end
  std::vector<std::optional<std::string>> files;
  std::unique_ptr<tally_testing::TallyState> state;
};

std::optional<std::string> bytes_of(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory, current while `stages` run, holding file1.dat unless
// `no_list` (a scan that recorded no name makes none).
template <class Stages>
Outcome run_in(const char* name, const std::string& download_list, bool no_list,
               const std::vector<std::string>* tally_names, Stages stages) {
  const fs::path dir = ScratchDir::path() / name;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directory(dir);
  fs::current_path(dir);
  Outcome outcome;
  outcome.state = std::make_unique<tally_testing::TallyState>();
  tally_testing::TallyState& state = *outcome.state;
  if (!no_list) tally_testing::write_work_file(state, "file1.dat", download_list);
  state.list.thin_threshold = 1;
  state.screen.clear_screen();
  if (tally_names) {
    for (const std::string& n : *tally_names) state.name_tally.add(n);
  }
  try {
    stages(state);
  } catch (const Failure& f) {
    outcome.failure = f.what();
    if (outcome.failure.empty()) outcome.failure = "(empty message)";
  }
  state.files.close_all();
  for (const char* file : kWorkFiles) outcome.files.push_back(bytes_of(file));
  fs::current_path(ScratchDir::path());
  return outcome;
}

void compare(const Outcome& a, const Outcome& b, const char* which, const std::string& input) {
  // The report is built only when a check fails: this runs for every input.
  auto report = [&](const std::string& more = {}) {
    return std::string(which) + "; file1.dat " + shown(input) + more;
  };
  if (a.failure != b.failure) {
    fail("failures differ", report("\n  " + a.failure + "\n  " + b.failure));
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const auto& x = a.files[i];
    const auto& y = b.files[i];
    if (x != y) {
      fail("work files differ",
           report("\n  " + std::string(kWorkFiles[i]) + ": " + (x ? shown(*x) : "(none)") +
                  "\n  vs " + (y ? shown(*y) : "(none)")));
    }
  }
  const tally_testing::TallyState& s = *a.state;
  const tally_testing::TallyState& t = *b.state;
  auto same_float = [](float p, float q) { return std::memcmp(&p, &q, sizeof p) == 0; };
  if (!same_float(s.list.listed_count, t.list.listed_count)) fail("listed_count differs", report());
  if (!same_float(s.list.thin_threshold, t.list.thin_threshold))
    fail("thin_threshold differs", report());
  for (std::size_t r = 0; r < s.ranking.ranking_table.size(); ++r) {
    if (!(s.ranking.ranking_table[r].name == t.ranking.ranking_table[r].name) ||
        !same_float(s.ranking.ranking_table[r].count, t.ranking.ranking_table[r].count)) {
      fail("ranking table differs", report(" row " + std::to_string(r)));
    }
  }
  for (std::size_t r = 0; r < s.ranking.top_60.size(); ++r) {
    if (!(s.ranking.top_60[r].name == t.ranking.top_60[r].name) ||
        !(s.ranking.top_60[r].count_text == t.ranking.top_60[r].count_text)) {
      fail("top-60 table differs", report(" row " + std::to_string(r)));
    }
  }
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int column = 1; column <= Console::kColumns; ++column) {
      if (!(s.screen.cell(row, column) == t.screen.cell(row, column))) {
        fail("screens differ",
             report(" at row " + std::to_string(row) + " column " + std::to_string(column)));
      }
    }
  }
  if (s.screen.cursor_row() != t.screen.cursor_row() ||
      s.screen.cursor_column() != t.screen.cursor_column() ||
      s.screen.foreground() != t.screen.foreground() ||
      s.screen.background() != t.screen.background()) {
    fail("cursors or colours differ", report());
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool raw = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  std::string list;
  std::vector<std::string> names;
  if (raw) {
    list = in.ConsumeRemainingBytesAsString();
  } else {
    // Generated names: up to 300 distinct ones, each downloaded 1 to 4
    // times, so that lists of more than 200 names are common.
    const std::size_t generated = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    Steps steps(in.ConsumeIntegral<std::uint64_t>());
    const std::uint8_t most = in.ConsumeIntegralInRange<std::uint8_t>(1, 4);
    for (std::size_t i = 0; i < generated; ++i) {
      const std::size_t times = 1 + steps.below(most);
      for (std::size_t k = 0; k < times; ++k) names.push_back("G" + std::to_string(i) + ".ZIP");
    }
    // Fuzzed names at fuzzed places, and some downloaded again.
    while (in.remaining_bytes() > 0) {
      std::string name = in.ConsumeRandomLengthString(30);
      const std::size_t times = 1 + steps.below(3);
      for (std::size_t k = 0; k < times; ++k) {
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(steps.below(names.size() + 1)),
                     name);
      }
    }
    // As the scan records them.
    names = tally_testing::recorded_names(names);
    for (const std::string& n : names) append_field_record(list, n);
  }

  // As a run hands the tally its list: a scan that recorded names made
  // file1.dat and gave them to the tally; one that recorded none made no
  // file1.dat (an empty one is no list a run has). Raw bytes are any
  // file1.dat, for the plain forms alone.
  const bool no_list = !raw && names.empty();
  Outcome from_file = run_in("from_file", list, no_list, nullptr,
                             [](tally_testing::TallyState& s) { one_pass::tally_and_rank(s); });
  if (!raw) {
    Outcome fast = run_in("fast", list, no_list, &names,
                          [](tally_testing::TallyState& s) { tally_and_rank(s); });
    compare(fast, from_file, "fast with the tally against one pass over the file", list);
  }

  // The literal loop has no end where the threshold stops rising, and takes
  // a pass per threshold; the one-pass run tells how far it would go.
  if (from_file.failure.find("cannot thin") != std::string::npos) return;
  if (from_file.state->list.thin_threshold > kMostLiteralThreshold) return;
  Outcome literal = run_in("literal", list, no_list, nullptr,
                           [](tally_testing::TallyState& s) { literal::tally_and_rank(s); });
  compare(from_file, literal, "one pass over the file against literal", list);
}

}  // namespace
}  // namespace quillory::fuzz

// The literal stages open a work file (with its 64 KiB buffer) per name and
// per download; a smaller quarantine of freed memory keeps the process
// from growing to the memory limit on that churn.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
