// The log scan's item summary against the whole item. Arbitrary bytes are
// read item by item twice: once with LogItemSink from a Source whose buffer
// loads have fuzzed sizes (so that blanks, markers and the head and tail
// fall across buffer edges in every way), and once with the plain TextSink
// from memory. For every item the summary must hold exactly the whole
// item's length, first 50 and last 15 bytes and markers, and both readings
// must end at the same place.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_support.h"
#include "records/field_record.h"
#include "records/item_reader.h"
#include "scan/log_item.h"

namespace quillory::fuzz {
namespace {

void run(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t max_chunk = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 8)
                                                 : in.ConsumeIntegralInRange<std::size_t>(1, 300);
  const std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  ChunkedSource chunked(bytes, max_chunk, seed);
  MemorySource memory(bytes);
  LogItem item;
  LogItemSink summary(item);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // Stale bytes must not matter: fill what a short item leaves unused.
    item.head_bytes.fill('#');
    item.tail_bytes.fill('#');

    Text text;
    TextSink whole(text);
    const bool got_summary = read_item(chunked, ItemKind::text, summary);
    const bool got_whole = read_item(memory, ItemKind::text, whole);
    check(got_summary == got_whole, "one reading failed, the other did not");
    check(chunked.position() == memory.position(), "the readings stopped at different places");
    if (!got_whole) return;
    summary.finish();
    whole.finish();

    const std::string detail = "item " + shown(text);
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
  fail("more items than bytes");
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
