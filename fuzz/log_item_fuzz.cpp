// The log scan's item summary against the whole item. Arbitrary bytes are
// read item by item three ways: with LogItemSink from a Source whose buffer
// loads have fuzzed sizes (so that blanks, markers and the head and tail
// fall across buffer edges in every way); with read_log_item, the scan's
// own reader, from a File with a fuzzed buffer size (whole items taken from
// the buffer in one piece, the others through the sink); and with the plain
// TextSink from memory. For every item both summaries must hold exactly the
// whole item's length, first 50 and last 15 bytes and markers, and all
// three readings must end at the same place. Then the log is read the
// scan's way, by clean stretches where it can: the items with a marker
// must be exactly those of the whole items, in order, with the same text
// and markers, and the last item must hold a marker in both or in neither;
// and the line ends counted on the way must be those the plain count finds
// in the data.
#include <fuzzer/FuzzedDataProvider.h>

#include <fstream>

#include "fuzz/fuzz_support.h"
#include "records/field_record.h"
#include "records/item_reader.h"
#include "scan/clean_stretch.h"
#include "scan/log_item.h"
#include "testing/literal_line_ends.h"

namespace quillory::fuzz {
namespace {

void check_summary(const LogItem& item, const Text& text, const char* which) {
  const std::string detail = std::string(which) + ": item " + shown(text);
  check(item.length == text.size(), "length", detail + " length " + std::to_string(item.length));
  check(item.head() == std::string_view(text).substr(0, LogItem::kHead), "head",
        detail + " head " + shown(item.head()));
  const std::size_t tail = std::min(text.size(), LogItem::kTail);
  check(item.tail() == std::string_view(text).substr(text.size() - tail), "tail",
        detail + " tail " + shown(item.tail()));
  check(item.logoff == (text.find(kLogoffMarker) != std::string::npos), "logoff marker", detail);
  check(item.download == (text.find(kDownloadMarker) != std::string::npos), "download marker",
        detail);
}

// The marked items of a log, with their markers, and whether the last item
// held none. An item is told by its text, or by its length when it is
// longer than the head that read_log_item keeps.
struct Marked {
  std::vector<std::string> items;
  bool last_unmarked = false;
  void note(std::string_view head, std::uint64_t length, bool logoff, bool download) {
    last_unmarked = !logoff && !download;
    if (last_unmarked) return;
    std::string key =
        length <= LogItem::kHead ? std::string(head) : "long " + std::to_string(length);
    items.push_back(key + (logoff ? "|L" : "") + (download ? "|D" : ""));
  }
};

void check_stretches(const std::string& path, const std::string& bytes, std::size_t file_buffer) {
  Marked whole;
  MemorySource memory(bytes);
  while (!memory.at_end_of_data()) {
    Text text;
    TextSink sink(text);
    if (!read_item(memory, ItemKind::text, sink)) break;
    sink.finish();
    whole.note(text, text.size(), text.find(kLogoffMarker) != std::string::npos,
               text.find(kDownloadMarker) != std::string::npos);
  }
  // With every width of the stretch's index this build has.
  for (const StretchKernel kernel :
       {StretchKernel::plain, StretchKernel::sse2, StretchKernel::avx2, StretchKernel::neon}) {
    if (!CleanStretch::available(kernel)) continue;
    Marked scanned;
    File log(path, Mode::read_shared, file_buffer);
    const bool every = !bytes.empty() && bytes[0] % 2 == 0;
    log.watch_line_ends(every);
    CleanStretch stretch(kernel);
    LogItem item;
    LogItemSink sink(item);
    while (!log.at_end_of_data()) {
      const std::string_view span = log.span();
      stretch.find(span);
      if (stretch.size() > 0) {
        check(stretch.size() <= span.size(), "stretch beyond the buffer");
        for (const MarkedItem& m : stretch.marked()) {
          scanned.note(span.substr(m.begin, m.length), m.length, m.logoff, m.download);
        }
        if (stretch.ends_unmarked()) scanned.last_unmarked = true;
        log.consume_clean(stretch.size());
        continue;
      }
      if (!read_log_item(log, item, sink)) break;
      scanned.note(item.head(), item.length, item.logoff, item.download);
    }
    check(log.line_ends() ==
              (every ? literal::line_ends_of(bytes) : literal::line_ends_to_compare(bytes)),
          "clean stretches: other line ends");
    check(scanned.items == whole.items, "clean stretches: other marked items");
    check(scanned.last_unmarked == whole.last_unmarked, "clean stretches: other last item");
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t max_chunk = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 8)
                                                 : in.ConsumeIntegralInRange<std::size_t>(1, 300);
  const std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
  const std::size_t file_buffer =
      in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 100) : File::kDefaultBufferSize;
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const std::string path = (ScratchDir::path() / "log").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  File log(path, Mode::read_shared, file_buffer);
  ChunkedSource chunked(bytes, max_chunk, seed);
  MemorySource memory(bytes);
  LogItem item, scanned;
  LogItemSink summary(item), scanner(scanned);
  for (std::size_t n = 0; !memory.at_end_of_data(); ++n) {
    Text text;
    TextSink whole(text);
    const bool got_summary = read_item(chunked, ItemKind::text, summary);
    const bool got_scanned = read_log_item(log, scanned, scanner);
    const bool got_whole = read_item(memory, ItemKind::text, whole);
    check(got_summary == got_whole && got_scanned == got_whole,
          "one reading failed, another did not");
    check(chunked.position() == memory.position(), "the readings stopped at different places");
    if (!got_whole) break;
    check(n < bytes.size(), "more items than bytes");
    summary.finish();
    whole.finish();
    check_summary(item, text, "LogItemSink");
    check_summary(scanned, text, "read_log_item");
    // Only now: an item read in place lives in the log's buffer, which the
    // next look at the log may refill.
    check(log.at_end_of_data() == memory.at_end_of_data(), "the log reading is out of step");
  }
  check_stretches(path, bytes, file_buffer);
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
