/*
 * Checks the bytes that field records are written as, that the item reads take the same values
 * back, and how read_line splits data into lines. The tests go through files in a TempDir, and a
 * written file is closed before its bytes are looked at. The byte and line tables are repeated
 * with buffers of a few bytes, because a result must not depend on where a buffer ends.
 */
#include "records/field_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/channel.h"
#include "records/failure.h"
#include "records/today.h"
#include "testing/failure_of.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

using namespace std::string_literals;
using testing::failure_of;
using testing::TempDir;

// A record to write: a text alone, or a text and a number.
struct Record {
  // A view, so the bytes it names must outlive the Record, as every_byte and long_text do below.
  std::string_view text;
  bool has_number;
  // Used only when has_number is true; the records without a number put 0 here.
  float number;
};

TEST(FieldRecord, WrittenBytesAreExact) {
  struct Case {
    const char* name;
    Record record;
    std::string bytes;
  };
  // Taken once and used for both the record and the expected bytes, so the two cannot fall on
  // different dates.
  const std::string today = today_text();
  const Case cases[] = {
      {"text and count", {"GAME.ZIP    ", true, 12}, "\"GAME.ZIP    \",12\r\n"},
      {"empty text", {"", false, 0}, "\"\"\r\n"},
      {"NUL bytes written unchanged", {std::string_view("\0\0", 2), false, 0}, "\"\0\0\"\r\n"s},
      {"a double quote is neither escaped nor doubled", {"ab\"cd", false, 0}, "\"ab\"cd\"\r\n"},
      {"count 0 is the digit 0", {"X", true, 0}, "\"X\",0\r\n"},
      {"count 10000000 in exponent form", {"X", true, 10000000}, "\"X\",1E+07\r\n"},
      {"a negative number has its minus sign", {"X", true, -3}, "\"X\",-3\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // A record goes into the file's buffer in one piece when it fits, and
    // piece by piece across the buffer's end when it does not.
    for (const std::size_t buffer : {File::kDefaultBufferSize, std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", buffer of " << buffer);
      std::string in_memory;
      {
        File out(dir.path("record.dat"), Mode::write, buffer);
        if (c.record.has_number) {
          // The same record goes through the file's writer and the string's writer, which must
          // agree byte for byte.
          write_field_record(out, c.record.text, c.record.number);
          append_field_record(in_memory, c.record.text, c.record.number);
        } else {
          write_field_record(out, c.record.text);
          append_field_record(in_memory, c.record.text);
        }
        out.close();
      }
      EXPECT_EQ(dir.bytes_of("record.dat"), c.bytes);
      EXPECT_EQ(in_memory, c.bytes);
    }
  }
  // Texts of every length up to past the short way's 16 bytes, each byte
  // its own, so that a byte lost or repeated at any place shows.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTU";
  // Lengths 0 to 21 pass through each way of copying: byte by byte under 4, two 4-byte words up to
  // 7, two 8-byte words up to 16, and write_text_record from 17 on. At length 5 the words cover
  // bytes 0 to 3 and 1 to 4, so three bytes are written twice with the same values.
  for (std::size_t length = 0; length <= letters.size(); ++length) {
    SCOPED_TRACE(::testing::Message() << "text of " << length << " bytes");
    const std::string text = letters.substr(0, length);
    {
      File out(dir.path("record.dat"), Mode::write);
      // Two records in a row, so that a wrong count given to File::wrote for the first shows as a
      // gap or an overlap before the second.
      write_field_record(out, text);
      write_field_record(out, text);
      out.close();
    }
    EXPECT_EQ(dir.bytes_of("record.dat"), "\"" + text + "\"\r\n\"" + text + "\"\r\n");
  }
  // Today's date alone, as the work-file reset writes it.
  std::string reset_record;
  append_field_record(reset_record, today);
  EXPECT_EQ(reset_record, "\"" + today + "\"\r\n");
}

TEST(FieldRecord, RecordsReadBackAsWritten) {
  std::string every_byte;  // all but the three a quoted item cannot hold
  for (int b = 0; b < 256; ++b) {
    // Inside quotes a 0x00 is dropped, a 0x1A ends the data and a double quote ends the item, so
    // none of them would come back.
    if (b != 0x00 && b != 0x1A && b != '"') every_byte += static_cast<char>(b);
  }
  const std::string long_text(70000, 'n');
  const std::vector<Record> records = {
      {"GAME.ZIP    ", true, 12},  {"  blanks around  ", true, 0}, {"", true, 10000000},
      {"a,b\r\nc", true, 9999999}, {every_byte, true, 7},          {"alone", false, 0},
      {long_text, true, 1},  // longer than a buffer
  };
  TempDir dir;
  const std::string path = dir.path("file3.dat");
  {
    File out(path, Mode::write);
    for (const Record& r : records) {
      if (r.has_number) {
        write_field_record(out, r.text, r.number);
      } else {
        write_field_record(out, r.text);
      }
    }
    out.close();
  }
  File in(path, Mode::read);
  for (const Record& r : records) {
    // An ASSERT, since once the data have ended too early the remaining reads would throw as well.
    ASSERT_FALSE(in.at_end_of_data());
    EXPECT_EQ(read_text_item(in), r.text);
    if (r.has_number) {
      EXPECT_EQ(read_number_item(in), r.number);
    }
  }
  // True only if the last item also consumed the CR LF that follows it.
  EXPECT_TRUE(in.at_end_of_data());
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // read one after the other; then the data have ended
};

// In "a\n\0\rb" the byte right after the LF is 0x00, so the CR is not taken along with the LF: the
// 0x00 is dropped, the CR ends the line, and the lines are "a\n" and "b". Without the 0x00 the CR
// would stay in the line and the line would go on.
TEST(ReadLine, TakesBytesUpToCr) {
  const LineCase cases[] = {
      {"CR LF ends a line", "one\r\ntwo\r\n", {"one", "two"}},
      {"a 300-byte line", std::string(300, 'L') + "\r\n", {std::string(300, 'L')}},
      {"LF-only line ends make one line", "one\ntwo\nthree\n", {"one\ntwo\nthree\n"}},
      {"LF-only lines run to the next CR", "a\nb\r\nc", {"a\nb", "c"}},
      {"blanks quotes and commas stay", "  \"a, b\"  \r\n", {"  \"a, b\"  "}},
      {"NUL bytes are dropped", "a\0b\0\r\n"s, {"ab"}},
      {"a CR alone ends the line; the next byte stays", "a\rb", {"a", "b"}},
      {"only one LF after the CR is consumed", "a\r\n\nb", {"a", "\nb"}},
      {"an empty line", "\r\nx", {"", "x"}},
      {"a CR directly after an LF stays in the line", "a\n\rb\r\nc", {"a\n\rb", "c"}},
      {"a CR directly after an LF run stays", "a\n\n\rb\r\n", {"a\n\n\rb"}},
      {"a NUL between LF and CR lets the CR end the line", "a\n\0\rb"s, {"a\n", "b"}},
      {"the end of data ends the last line", "one\r\ntwo", {"one", "two"}},
      {"a 0x1A ends the data",
       "one\x1A"
       "two\r\n",
       {"one"}},
      {"a 0x1A right after a CR", "one\r\x1A\ntwo", {"one"}},
  };
  TempDir dir;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.make("quillory.cfg", c.bytes);
    for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, File::kDefaultBufferSize}) {
      SCOPED_TRACE("buffer of " + std::to_string(buffer));
      File in(path, Mode::read, buffer);
      for (const std::string& line : c.lines) EXPECT_EQ(read_line(in), line);
      // Holds in the 0x1A cases too, although bytes remain in the file after the mark.
      EXPECT_TRUE(in.at_end_of_data());
      // A further read throws instead of returning an empty text, which is how a caller tells the
      // end from an empty line such as the first one in "\r\nx".
      EXPECT_THROW(read_line(in), Failure);
    }
  }
}

TEST(ReadLine, ReadingAtTheEndFailsNamingTheFile) {
  TempDir dir;
  const std::string path = dir.make("quillory.cfg", "");
  File in(path, Mode::read);
  const Failure failure = failure_of([&] { read_line(in); });
  EXPECT_EQ(failure.path(), path);
  // Looks for the path alone, so the wording around it can change without breaking the test.
  EXPECT_NE(std::string(failure.what()).find(path), std::string::npos);
}

}  // namespace
}  // namespace quillory
