// The name extraction over a fuzzed sequence of items, as one run of the
// scan would hand them over: the cells carry over from item to item. The
// items come either as arbitrary byte strings, or from a fuzzed log read
// the scan's way (read_log_item from a File with a fuzzed buffer size, so
// that items taken in place from the buffer end at its edge, with stale
// bytes after them). Each item's result is compared with a literal reading
// of the extraction (its own 50 cells, windows of 14 offsets, the dot
// limits, a window stopping at cell 50), and the name must be bounded (at
// most 13 bytes from each of the 50 windows), hold no blank at either end
// and no byte that is not in the cells; recorded, it must be the name with
// each double quote an apostrophe and each control byte a question mark,
// and each "@" one too when it holds two or more.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "records/field_record.h"
#include "scan/log_item.h"
#include "scan/name_extraction.h"
#include "scan/recorded_name.h"
#include "testing/literal_name_extraction.h"

namespace quillory::fuzz {
namespace {

constexpr int kCells = literal::NameExtraction::kCells;

void compare(ExtractionState& state, literal::NameExtraction& literal, const LogItem& item,
             std::string_view text) {
  const auto name = extract_download_name(state, item);
  std::string gathered;
  const auto expected = literal.extract(text, gathered);
  const std::string detail = "item " + shown(text);
  // Only the name is seen outside the extraction: what it leaves in the
  // accumulator is its own business.
  check(name.has_value() == expected.has_value(), "a name found by one reading only",
        detail + " gathered " + shown(gathered));
  if (name) {
    check(*name == *expected, "name differs",
          detail + " name " + shown(*name) + " expected " + shown(*expected));
    check(name->size() <= 13 * kCells, "name too long", detail);
    check(name->empty() || (name->front() != ' ' && name->back() != ' '),
          "blank at an end of the name", detail);
    const auto present = literal.bytes_in_cells();
    for (unsigned char c : *name) {
      check(present.test(c), "a byte of the name is in no cell", detail);
    }
    // The name as recorded: byte for byte the plain rule, and never a byte
    // that a record or a bulletin cannot carry.
    Text changed;
    const std::string_view recorded = recorded_name(*name, changed);
    std::string plain(*name);
    const bool codes = std::count(plain.begin(), plain.end(), '@') >= 2;
    for (char& c : plain) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '"') c = '\'';
      if ((b >= 0x01 && b <= 0x1F) || b == 0x7F) c = '?';
      if (codes && c == '@') c = '?';
    }
    check(recorded == plain, "recorded name differs",
          detail + " recorded " + shown(recorded) + " expected " + shown(plain));
  }
  // The scan empties the accumulator after every item.
  state.name_accumulator.clear();
}

void run(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto state = std::make_unique<ExtractionState>();
  literal::NameExtraction literal;
  LogItem item;
  LogItemSink sink(item);
  if (in.ConsumeBool()) {
    // Arbitrary byte strings, given whole to the summary.
    while (in.remaining_bytes() > 0) {
      const std::string text = in.ConsumeRandomLengthString(120);
      sink.begin(true);
      sink.take(text);
      sink.finish();
      compare(*state, literal, item, text);
    }
    return;
  }
  // A log, read as the scan reads it.
  const std::size_t buffer =
      in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 200) : File::kDefaultBufferSize;
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const std::string path = (ScratchDir::path() / "log").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  File log(path, Mode::read_shared, buffer);
  MemorySource memory(bytes);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    Text text;
    TextSink whole(text);
    const bool got = read_log_item(log, item, sink);
    check(got == read_item(memory, ItemKind::text, whole), "the readings of the log differ");
    if (!got) return;
    whole.finish();
    check(item.head() == std::string_view(text).substr(0, LogItem::kHead), "head differs",
          shown(text));
    compare(*state, literal, item, text);
  }
  fail("more items than bytes");
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
