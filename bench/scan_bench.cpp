// The hot loop of a run: the item reader and the log scan, in bytes per
// second, over a generated log held in a file (the page cache serves it).
//
//   quillory_bench --benchmark_filter='ItemReader|LogItem|ScanLog'
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "records/field_record.h"
#include "records/item_reader.h"
#include "scan/log_item.h"
#include "scan/log_scanner.h"
#include "tally/name_tally.h"

namespace quillory {
namespace {

// A log of about `bytes` bytes in the shape the board writes.
std::string make_log(std::size_t bytes) {
  // The fixed seed gives the same log on each run, so timings can be compared.
  std::mt19937 random(7);
  std::string log;
  const char* const names[] = {"DOOM19S.ZIP", "PKZ204G.EXE", "A.ZIP", "LONGNAME.ZIP", "QEDIT.ZIP"};
  while (log.size() < bytes) {
    log += "JOHN DOE logged on at 12-01-94  21:58, 14400 baud\r\n";
    for (int i = 0; i < 3; ++i) {
      const std::string name = names[random() % 5];
      // Pads to 18 bytes: A.ZIP gets 13 dots and LONGNAME.ZIP gets 6. A name longer than 18 would
      // make the subtraction wrap.
      log += "Downloaded file: " + name + std::string(18 - name.size(), '.') + "\r\n";
    }
    log += "Read messages 100-120 in area General, replied to 1\r\n";
    log += "JOHN DOE logged off at 12-01-94  22:15\r\n";
  }
  return log;
}

// Owns a fresh temporary directory holding one generated log, and deletes both when destroyed, so
// a benchmark must be done with the path by then.
class LogFile {
 public:
  explicit LogFile(std::size_t bytes) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory_bench_XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real directory name only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    const std::string log = make_log(bytes);
    // The real length, which can exceed the request because make_log adds whole sessions. The byte
    // rates are computed from it.
    size_ = log.size();
    // The temporary stream closes at the end of this statement, so the whole log is written before
    // a benchmark opens it.
    std::ofstream(dir_ / "ACTIVITY.LOG", std::ios::binary) << log;
  }
  ~LogFile() { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "ACTIVITY.LOG").string(); }
  const std::filesystem::path& dir() const { return dir_; }
  std::size_t size() const { return size_; }

 private:
  std::filesystem::path dir_;
  std::size_t size_ = 0;
};

constexpr std::size_t kLogBytes = 32u << 20;

// Times opening the file and reading it to the end as text items, with a new sink for each item.
void BM_ItemReaderTextItems(benchmark::State& state) {
  const LogFile log(kLogBytes);
  for (auto _ : state) {
    File file(log.path(), Mode::read_shared);
    std::string text;
    std::size_t items = 0;
    while (!file.at_end_of_data()) {
      TextSink sink(text);
      if (!read_item(file, ItemKind::text, sink)) break;
      sink.finish();
      ++items;
    }
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ItemReaderTextItems)->Unit(benchmark::kMillisecond);

// The same pass through read_log_item, with one LogItem and sink reused for the whole log. Summing
// the download flags makes the loop use each result.
void BM_LogItems(benchmark::State& state) {
  const LogFile log(kLogBytes);
  for (auto _ : state) {
    File file(log.path(), Mode::read_shared);
    LogItem item;
    LogItemSink sink(item);
    std::size_t downloads = 0;
    while (!file.at_end_of_data() && read_log_item(file, item, sink)) downloads += item.download;
    benchmark::DoNotOptimize(downloads);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_LogItems)->Unit(benchmark::kMillisecond);

void BM_ScanLog(benchmark::State& state) {
  const LogFile log(kLogBytes);
  const auto back = std::filesystem::current_path();
  // scan_log gets a bare file name, and file1.dat is relative too, so the working directory must
  // be the log's own.
  std::filesystem::current_path(log.dir());
  for (auto _ : state) {
    state.PauseTiming();
    // Clears what an earlier iteration may have left, so each scan starts alike. A missing file is
    // no error here.
    std::filesystem::remove("file1.dat");
    Channels files;
    Console screen;
    auto scan = std::make_unique<LogScan>();
    auto names = std::make_unique<NameTally>();
    state.ResumeTiming();
    scan_log("ACTIVITY.LOG", files, screen, *scan, *names);
    benchmark::DoNotOptimize(scan->downloads_found);
  }
  // Must come before the function returns, since log's destructor then deletes the directory.
  std::filesystem::current_path(back);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ScanLog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory
