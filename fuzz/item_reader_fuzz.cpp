// The item reader and read_line over arbitrary bytes. The same file is read
// four ways at once: through a File with a buffer of a few bytes (so that
// every item and line end falls on a buffer edge somewhere), through a File
// with the default buffer, from a MemorySource, and by the literal
// byte-at-a-time reading of the rules. A fuzzed sequence of text reads,
// number reads and line reads must give the same results, fail at the same
// moments, stop at the same place and always make progress.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/number_text.h"
#include "testing/literal_item_reader.h"

namespace quillory::fuzz {
namespace {

enum class Op { text, number, line };

template <class Read>
auto attempt(Read read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool same_number(std::optional<float> a, std::optional<float> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::memcmp(&*a, &*b, sizeof(float)) == 0;
}

std::string number_shown(std::optional<float> v) {
  return v ? number_text(*v) : std::string("(failed)");
}
std::string text_shown(const std::optional<std::string>& t) { return t ? shown(*t) : "(failed)"; }

void run(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool large = in.ConsumeBool();
  const std::size_t buffer = large ? 4096 : in.ConsumeIntegralInRange<std::size_t>(1, 24);
  Steps ops(in.ConsumeIntegral<std::uint64_t>());
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const std::string path = (ScratchDir::path() / "input").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  File small(path, Mode::read, buffer);
  File whole(path, Mode::read);
  MemorySource memory(bytes);
  literal::ItemReader literal(bytes);

  // Every successful read consumes at least one byte, so this bounds a run.
  const std::size_t most_reads = bytes.size() + 2;
  for (std::size_t n = 0; n < most_reads; ++n) {
    const bool at_end = literal.at_end();
    check(small.at_end_of_data() == at_end, "at_end_of_data, small buffer");
    check(whole.at_end_of_data() == at_end, "at_end_of_data, default buffer");
    check(memory.at_end_of_data() == at_end, "at_end_of_data, memory");
    const std::size_t before = literal.position();

    const auto op = static_cast<Op>(ops.below(3));
    bool failed = false;
    if (op == Op::text) {
      const auto expected = literal.text_item();
      const auto a = attempt([&] { return read_text_item(small); });
      const auto b = attempt([&] { return read_text_item(whole); });
      const auto c = attempt([&] { return read_text_item(memory, "memory"); });
      const std::string detail = "literal " + text_shown(expected) + " small " + text_shown(a) +
                                 " default " + text_shown(b) + " memory " + text_shown(c);
      check(a == expected && b == expected && c == expected, "text item", detail);
      if (expected) check(expected->find('\0') == std::string::npos, "0x00 in a text item");
      failed = !expected;
    } else if (op == Op::number) {
      const auto taken = literal.number_item_bytes();
      const std::optional<float> expected =
          taken ? std::optional<float>(text_value(*taken)) : std::nullopt;
      const auto a = attempt([&] { return read_number_item(small); });
      const auto b = attempt([&] { return read_number_item(whole); });
      const auto c = attempt([&] { return read_number_item(memory, "memory"); });
      const std::string detail = "literal " + number_shown(expected) + " small " + number_shown(a) +
                                 " default " + number_shown(b) + " memory " + number_shown(c);
      check(same_number(a, expected) && same_number(b, expected) && same_number(c, expected),
            "number item", detail);
      if (expected) check(std::isfinite(*expected), "number item not finite");
      failed = !expected;
    } else {
      const auto expected = literal.line();
      const auto a = attempt([&] { return read_line(small); });
      const auto b = attempt([&] { return read_line(whole); });
      check(a == expected && b == expected, "line",
            "literal " + text_shown(expected) + " small " + text_shown(a) + " default " +
                text_shown(b));
      failed = !expected;
      // MemorySource has no read_line; bring it to where the line ended.
      if (expected) memory.consume(literal.position() - memory.position());
    }

    check(memory.position() == literal.position(), "memory position");
    if (failed) {
      // Only the end of the data (or blanks before it) makes a read fail.
      check(literal.at_end(), "a read failed before the end of the data");
      check(small.at_end_of_data() && whole.at_end_of_data() && memory.at_end_of_data(),
            "not at the end after a failed read");
      return;
    }
    check(literal.position() > before, "a read consumed nothing");
  }
  fail("more reads than bytes");
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
