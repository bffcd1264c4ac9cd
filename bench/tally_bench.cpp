// Counting, thinning and ranking (tally_and_rank) on generated download
// lists, beside the slow reference that reads file1.dat once per distinct
// name and file2.dat once per download. Each run works in a scratch
// directory; writing file1.dat is not timed.
//
//   quillory_bench --benchmark_filter=Tally
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/field_record.h"
#include "tally/tally.h"
#include "testing/literal_tally.h"
#include "testing/tally_stages.h"

namespace quillory {
namespace {

class ScratchDir {
 public:
  ScratchDir() : back_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    std::filesystem::current_path(root_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(back_);
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path back_;
  std::filesystem::path root_;
};

// `downloads` names drawn from `distinct` ones, each about equally often,
// so that thinning must go up to about downloads / distinct.
std::vector<std::string> download_names(std::int64_t downloads, std::int64_t distinct) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> pick(0, distinct - 1);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(downloads));
  for (std::int64_t i = 0; i < downloads; ++i) {
    names.push_back("FILE" + std::to_string(pick(rng)) + ".ZIP");
  }
  return names;
}

enum class Way { tally, file_only, literal };

void run_tally(benchmark::State& bench, Way way) {
  const auto names = download_names(bench.range(0), bench.range(1));
  std::string list;
  for (const std::string& name : names) append_field_record(list, name);
  for (auto _ : bench) {
    bench.PauseTiming();
    {
      ScratchDir dir;
      auto state = std::make_unique<tally_testing::TallyState>();
      tally_testing::write_work_file(*state, "file1.dat", list);
      state->list.thin_threshold = 1;
      if (way == Way::tally) {
        for (const std::string& name : names) state->name_tally.add(name);
      }
      bench.ResumeTiming();
      if (way == Way::literal) {
        literal::tally_and_rank(*state);
      } else {
        tally_and_rank(*state);
      }
      bench.PauseTiming();
      bench.counters["thin_threshold"] = state->list.thin_threshold;
      bench.counters["listed"] = state->list.listed_count;
    }
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

void BM_TallyFromNameTally(benchmark::State& bench) { run_tally(bench, Way::tally); }
void BM_TallyFromDownloadList(benchmark::State& bench) { run_tally(bench, Way::file_only); }
void BM_TallyLiteral(benchmark::State& bench) { run_tally(bench, Way::literal); }

// What the scan adds: one add() per recorded name.
void BM_NameTallyAdd(benchmark::State& bench) {
  const auto names = download_names(bench.range(0), bench.range(1));
  for (auto _ : bench) {
    NameTally tally;
    for (const std::string& name : names) tally.add(name);
    benchmark::DoNotOptimize(tally.records());
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

BENCHMARK(BM_TallyFromNameTally)
    ->Args({10000, 1000})
    ->Args({100000, 1000})
    ->Args({1000000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TallyFromDownloadList)
    ->Args({10000, 1000})
    ->Args({100000, 1000})
    ->Args({1000000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TallyLiteral)
    ->Args({5000, 500})
    ->Args({10000, 1000})
    ->Args({20000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_NameTallyAdd)->Args({1000000, 10000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory
