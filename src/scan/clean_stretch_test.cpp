// Reading a log by clean stretches must hand the scan exactly the items with
// a marker that reading it item by item gives, with the same text and
// markers, and must agree on whether any item was read and whether the last
// one held a marker, however the log's buffer cuts the bytes; and the line
// ends counted on the way (by the channel, which leaves a stretch's CRs to a
// second read of the file where every CR is not asked for) must be those of
// the plain count over the data; with every register width of the index
// this build has.
#include "scan/clean_stretch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/processor.h"
#include "records/field_record.h"
#include "records/item_reader.h"
#include "scan/log_item.h"
#include "testing/literal_line_ends.h"
#include "testing/log_text.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

struct Trace {
  std::vector<std::string> marked;  // text, then "|L" or "|D" for each marker
  bool any_item = false;
  bool last_unmarked = false;
  LineEnds line_ends;
  friend bool operator==(const Trace&, const Trace&) = default;
};

std::ostream& operator<<(std::ostream& out, const Trace& t) {
  out << "{any " << t.any_item << " last unmarked " << t.last_unmarked << " CRs "
      << t.line_ends.carriage_returns << " loose LFs " << t.line_ends.loose_line_feeds
      << " LFs alone " << t.line_ends.line_feeds_alone << ":";
  for (const std::string& m : t.marked) out << " '" << m << "'";
  return out << "}";
}

void note(Trace& trace, std::string_view text, bool logoff, bool download) {
  trace.any_item = true;
  trace.last_unmarked = !logoff && !download;
  if (trace.last_unmarked) return;
  trace.marked.push_back(std::string(text) + (logoff ? "|L" : "") + (download ? "|D" : ""));
}

// Every item, read whole from memory by the item reader.
Trace by_items(const std::string& log, bool every_carriage_return) {
  Trace trace;
  MemorySource memory(log);
  while (!memory.at_end_of_data()) {
    std::string text;
    TextSink sink(text);
    if (!read_item(memory, ItemKind::text, sink)) break;
    sink.finish();
    note(trace, text, text.find(kLogoffMarker) != std::string::npos,
         text.find(kDownloadMarker) != std::string::npos);
  }
  trace.line_ends =
      every_carriage_return ? literal::line_ends_of(log) : literal::line_ends_to_compare(log);
  return trace;
}

// The scan's way: clean stretches where it can, read_log_item otherwise.
Trace by_stretches(const std::string& log, std::size_t buffer_size, bool every_carriage_return,
                   StretchKernel kernel) {
  testing::TempDir dir;
  testing::write_file(dir / "log", log);
  File file((dir / "log").string(), Mode::read_shared, buffer_size);
  file.watch_line_ends(every_carriage_return);
  Trace trace;
  CleanStretch stretch(kernel);
  LogItem item;
  LogItemSink sink(item);
  while (!file.at_end_of_data()) {
    const std::string_view bytes = file.span();
    stretch.find(bytes);
    if (stretch.size() > 0) {
      EXPECT_LE(stretch.size(), bytes.size());
      for (const MarkedItem& m : stretch.marked()) {
        note(trace, bytes.substr(m.begin, m.length), m.logoff, m.download);
      }
      trace.any_item = true;
      if (stretch.ends_unmarked()) trace.last_unmarked = true;
      file.consume_clean(stretch.size());
      continue;
    }
    if (!read_log_item(file, item, sink)) break;
    // A marked item read whole: its text is what the summary holds when
    // it is short, which the generated items mostly are.
    std::string text(item.head());
    if (item.length > LogItem::kHead) text = "long " + std::to_string(item.length);
    note(trace, text, item.logoff, item.download);
  }
  trace.line_ends = file.line_ends();
  return trace;
}

Trace with_long_items_summarised(Trace trace) {
  for (std::string& m : trace.marked) {
    const std::size_t bar = m.find('|');
    if (bar > LogItem::kHead) m = "long " + std::to_string(bar) + m.substr(bar);
  }
  return trace;
}

void expect_same_trace(const std::string& log) {
  for (const StretchKernel kernel :
       {StretchKernel::plain, StretchKernel::sse2, StretchKernel::avx2, StretchKernel::neon}) {
    if (!CleanStretch::available(kernel)) continue;  // not in this build, or not on this processor
    // Every CR counted through some buffers, only as far as they compare
    // through the others.
    for (const auto& [buffer, every] : {std::pair{1u, true},
                                        {7u, false},
                                        {64u, true},
                                        {100u, false},
                                        {4096u, true},
                                        {65536u, false}}) {
      const Trace expected = with_long_items_summarised(by_items(log, every));
      Trace got = with_long_items_summarised(by_stretches(log, buffer, every, kernel));
      EXPECT_EQ(got, expected) << "buffer " << buffer << ", kernel " << static_cast<int>(kernel)
                               << ", every CR " << every << ", log of " << log.size();
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(CleanStretchTest, MarkedItemsMatchReadingItemByItemOnGeneratedLogs) {
  const std::string pieces[] = {"JOHN DOE logged on at 12-01-94  22:15, 14400 baud\r\n",
                                "Downloaded file: FOOBAR.ZIP............\r\n",
                                "SYSOP logged off at 12-01-94  22:15\r\n",
                                "Read messages 1-20 in area For Sale, replied to 1\r\n",
                                "Downloaded file:",
                                "logged off at",
                                "Downloaded file",
                                "logged off a",
                                "D",
                                "l",
                                ":",
                                "t",
                                "x",
                                " ",
                                "\t",
                                ",",
                                "\r",
                                "\n",
                                "\r\n",
                                std::string(1, '\0'),
                                "\"",
                                std::string(70, 'y'),
                                "\x1A"};
  std::mt19937 random(20261223);
  for (int round = 0; round < 300; ++round) {
    const std::string log = testing::random_log(pieces, 80, random);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    expect_same_trace(log);
  }
}

TEST(CleanStretchTest, BytesThatEndAStretchAreLeftToTheItemReader) {
  // A quote makes a quoted item of the marker's line and the next; a 0x00
  // and a bare LF are dropped, joining a marker's pieces.
  expect_same_trace("a,b\r\n\"Downloaded file: A.ZIP...\r\nlogged off at 1\" ,c\r\n");
  expect_same_trace(std::string("a\r\nDownloaded fi\0le: A.ZIP...\r\nz\r\n", 31));
  expect_same_trace("a\r\nlogged o\nff at 12-01-94  22:15\r\nDownloaded file: B...\r\n");
  // A CR LF across the buffer's end, and an LF that comes after a CR LF.
  expect_same_trace("Downloaded file: C.ZIP...\r\n\nlogged off at 2\r\n\r\n");
}

// Long stretches of CRs before and after LFs alone: counted through the
// stretches of many buffers, and again from the file only as far as needed.
TEST(CleanStretchTest, CarriageReturnsOfLongStretchesAreCountedWhole) {
  std::string crs(150000, '\r');
  std::string lines;
  while (lines.size() < 150000) lines += "x\r\nDownloaded file: A.ZIP...\r\n\r\r\n";
  std::string lf_lines;
  while (lf_lines.size() < 150000) lf_lines += "a\nb\r\nc\nd\n";
  for (const std::string& log :
       {crs, lines, lines + "a\nb\n" + crs, crs + "\n\nz\n" + lines, lines + lf_lines}) {
    expect_same_trace(log);
  }
}

TEST(CleanStretchTest, EveryWidthThisMachineCanRunIsBuilt) {
  EXPECT_TRUE(CleanStretch::available(StretchKernel::plain));
#if defined(__x86_64__) && !defined(QUILLORY_PORTABLE)
  EXPECT_TRUE(CleanStretch::available(StretchKernel::sse2));
  EXPECT_EQ(CleanStretch::available(StretchKernel::avx2), __builtin_cpu_supports("avx2") != 0);
#endif
#if defined(__aarch64__) && !defined(QUILLORY_PORTABLE)
  EXPECT_TRUE(CleanStretch::available(StretchKernel::neon));
#endif
#if defined(__arm__) && !defined(QUILLORY_PORTABLE)
  // 32-bit ARM: NEON where the processor has it, and only there (the suite
  // runs on processors of both kinds).
  EXPECT_EQ(CleanStretch::available(StretchKernel::neon), platform::processor_has_neon());
#endif
}

TEST(CleanStretchTest, ItemHoldingBothMarkersOrOneTwiceIsOneItem) {
  expect_same_trace(
      "x logged off at 12-01-94  22:15 Downloaded file: A.ZIP... Downloaded file: B\r\n"
      "  \tDownloaded file: C.ZIP...   ,  logged off at 1   \r\nend");
}

}  // namespace
}  // namespace quillory
