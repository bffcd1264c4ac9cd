// The log item summary must say of every item exactly what the whole item,
// read by the ordinary item reader, would say: its length, first 50 and last
// 15 bytes and its markers, however the bytes arrive.
#include "scan/log_item.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "records/field_record.h"
#include "records/item_reader.h"
#include "testing/log_text.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

struct Summary {
  std::uint64_t length;
  std::string head, tail;
  bool logoff, download;
  friend bool operator==(const Summary&, const Summary&) = default;
};

std::ostream& operator<<(std::ostream& out, const Summary& s) {
  return out << "{len " << s.length << " head '" << s.head << "' tail '" << s.tail << "' logoff "
             << s.logoff << " download " << s.download << "}";
}

Summary of_text(const std::string& text) {
  return {text.size(), text.substr(0, 50), text.size() > 15 ? text.substr(text.size() - 15) : text,
          text.find(kLogoffMarker) != std::string::npos,
          text.find(kDownloadMarker) != std::string::npos};
}

Summary of_item(const LogItem& item) {
  return {item.length, std::string(item.head()), std::string(item.tail()), item.logoff,
          item.download};
}

// Reads every item of `log` both ways, the summary through a file with a
// tiny buffer so that items arrive in many pieces.
void expect_same_items(const std::string& log, std::size_t buffer_size) {
  testing::TempDir dir;
  testing::write_file(dir / "log", log);
  File file((dir / "log").string(), Mode::read_shared, buffer_size);
  MemorySource memory(log);
  LogItem item;
  LogItemSink sink(item);
  for (int n = 0; !memory.at_end_of_data(); ++n) {
    ASSERT_FALSE(file.at_end_of_data()) << "item " << n;
    std::string text;
    TextSink text_sink(text);
    const bool read_whole = read_item(memory, ItemKind::text, text_sink);
    text_sink.finish();
    const bool read_summary = read_log_item(file, item, sink);
    ASSERT_EQ(read_whole, read_summary) << "item " << n;
    if (!read_whole) break;
    ASSERT_EQ(of_item(item), of_text(text)) << "item " << n << " of log of " << log.size();
  }
  EXPECT_TRUE(file.at_end_of_data());
}

TEST(LogItemTest, SummaryMatchesTheWholeItemOnGeneratedLogs) {
  const std::string pieces[] = {"a",
                                "Z",
                                " ",
                                "  ",
                                "\t",
                                ",",
                                "\r",
                                "\n",
                                "\r\n",
                                std::string(1, '\0'),
                                "\"",
                                ":",
                                ".",
                                "....",
                                "logged",
                                " off",
                                " at",
                                "logged off at",
                                "Down",
                                "loaded",
                                " file:",
                                "Downloaded file:",
                                "12-01-94  22:15",
                                std::string(40, ' '),
                                std::string(70, 'x'),
                                "\x1A"};
  std::mt19937 random(20261223);
  for (int round = 0; round < 400; ++round) {
    const std::string log = testing::random_log(pieces, 60, random);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    for (std::size_t buffer : {1u, 3u, 16u, 4096u}) expect_same_items(log, buffer);
  }
}

TEST(LogItemTest, MarkerSplitByTheBufferOrByDroppedBytesIsFound) {
  // NUL bytes are dropped by the reader, so the marker is whole in the item.
  for (std::size_t buffer : {1u, 2u, 5u, 7u, 64u}) {
    expect_same_items(std::string("x Down\0loaded file: A.ZIP...\r\nB logged off\0 at 1\r\n", 50),
                      buffer);
    // In a text item an LF is dropped too.
    expect_same_items("x Downloaded\n file: A.ZIP\r\nlogged o\nff at 12-01-94  22:15\r\n", buffer);
  }
}

TEST(LogItemTest, TrailingBlankRunsLongerThanTheBuffersAreTrimmed) {
  const std::string blanks(100000, ' ');
  expect_same_items("logged off at" + blanks + "\r\n" + "x" + blanks + "y" + blanks + ",z", 4096);
  expect_same_items("\t \tDownloaded file: A.ZIP..." + blanks, 512);
}

TEST(LogItemTest, QuotedItemKeepsItsBlanksAndCommas) {
  expect_same_items("\"  logged off at, 12-01-94  22:15  \"  ,next\r\n", 3);
}

}  // namespace
}  // namespace quillory
