/*
 * Checks how read_item divides bytes into items, through read_text_item and read_number_item. Most
 * tests are tables of bytes with the reads expected from them; expect_reads_everywhere runs each
 * case on a MemorySource and on Files with several buffer sizes, so both sources must follow the
 * same rules. The reads of a case share one source, which means that each read also checks where
 * the one before it stopped. The last test replaces the tables with generated bytes and compares
 * the reads with those of literal::ItemReader.
 */
#include "records/item_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records/channel.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "testing/failure_of.h"
#include "testing/literal_item_reader.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// One read of a case: a text or number item with its expected result, or a
// read that must fail.
struct Read {
  ItemKind kind;
  bool fails;
  // Compared only for a text read that succeeds; the functions below leave whatever a read does
  // not use empty or 0.
  std::string text;
  float number;
};
// These four keep the tables short: {text("a"), number(12)} stands for a text read that gives "a"
// and then a number read that gives 12.
Read text(std::string expected) { return {ItemKind::text, false, std::move(expected), 0}; }
Read number(float expected) { return {ItemKind::number, false, {}, expected}; }
Read text_fails() { return {ItemKind::text, true, {}, 0}; }
Read number_fails() { return {ItemKind::number, true, {}, 0}; }

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<Read> reads;
  bool at_end_after;  // at_end_of_data once the reads are done
};

// Overloads under one name for both sources, so that the template below need not know which it
// has. A MemorySource carries no path, so the name a failure shows is given here.
Text read_text(MemorySource& in) { return read_text_item(in, "memory"); }
float read_number(MemorySource& in) { return read_number_item(in, "memory"); }
Text read_text(File& in) { return read_text_item(in); }
float read_number(File& in) { return read_number_item(in); }

template <class Source>
void expect_reads(const ReaderCase& c, Source& in) {
  // The reads run in order on the same source and are never restarted, so one that consumes a byte
  // too many or too few upsets the reads after it.
  for (std::size_t k = 0; k < c.reads.size(); ++k) {
    SCOPED_TRACE("read " + std::to_string(k + 1));
    const Read& r = c.reads[k];
    if (r.kind == ItemKind::text) {
      if (r.fails) {
        // read_item skips blanks before it finds the end, so a failed read still moves past them.
        // That is why "    " is at its end after one failing read.
        EXPECT_THROW(read_text(in), Failure);
      } else {
        EXPECT_EQ(read_text(in), r.text);
      }
    } else {
      if (r.fails) {
        EXPECT_THROW(read_number(in), Failure);
      } else {
        EXPECT_EQ(read_number(in), r.number);
      }
    }
  }
  // Tells apart cases whose reads alone look the same, such as a line end consumed with the last
  // item and one left behind.
  EXPECT_EQ(in.at_end_of_data(), c.at_end_after);
}

// Runs every case over bytes in memory and over a file, the file with
// buffers so small that items, CR LF pairs, LF runs and given-back bytes
// straddle the refills, and with the default buffer.
void expect_reads_everywhere(const std::vector<ReaderCase>& cases) {
  TempDir dir;
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("memory");
      // Holds a view of c.bytes, which the case keeps alive for the whole run.
      MemorySource in(c.bytes);
      expect_reads(c, in);
    }
    // Made once per case; the loop below only reads it, each time through a new File that starts
    // at the first byte.
    const std::string path = dir.make("items.dat", c.bytes);
    for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                               File::kDefaultBufferSize}) {
      SCOPED_TRACE("file, buffer of " + std::to_string(buffer));
      File in(path, Mode::read, buffer);
      expect_reads(c, in);
    }
  }
}

// In "\"ab\"cd\"\r\n" the second quote ends the first item and the "c" after it is left alone. The
// next item therefore starts with "c", is unquoted, and keeps the last quote as an ordinary byte:
// "cd\"". The literal with 0x1A is split before "def" because d, e and f are hex digits and would
// be read as part of the \x escape.
TEST(ItemReader, QuotedTextItems) {
  expect_reads_everywhere({
      {"plain record", "\"GAME.ZIP\"\r\n", {text("GAME.ZIP")}, true},
      {"commas blanks CR and LF are part of the text",
       "\" a,b\r\nc \"\r\n",
       {text(" a,b\r\nc ")},
       true},
      {"leading and trailing blanks are kept", "\"  ab  \"\r\n", {text("  ab  ")}, true},
      {"empty text", "\"\"\r\n\"x\"", {text(""), text("x")}, true},
      {"NUL bytes are dropped", "\"a\0b\0\0\"\r\n"s, {text("ab")}, true},
      {"only NUL bytes give the empty text", "\"\0\0\0\"\r\n"s, {text("")}, true},
      {"blanks before the opening quote are skipped", "   \"ab\"", {text("ab")}, true},
      {"the data ending first ends the item", "\"abc", {text("abc")}, true},
      {"a 0x1A ends an open quote",
       "\"abc\x1A"
       "def\"",
       {text("abc"), text_fails()},
       true},
      {"a quote inside a written text splits it",
       "\"ab\"cd\"\r\n",
       {text("ab"), text("cd\"")},
       true},
  });
}

// What follows a closing quote: blanks, then one comma or one CR (with an
// LF directly after it) belong to the item; anything else begins the next.
TEST(ItemReader, BytesAfterClosingQuote) {
  // With "\"a\"\0\"b\"" the 0x00 after the closing quote is neither a comma nor a CR, so it stays.
  // The next item then begins with 0x00 instead of a quote, which makes it unquoted: the 0x00 is
  // dropped and the quotes around b are kept as text. An LF in that place does the same. A second
  // comma or line end is not skipped either, but ends an empty item of its own.
  expect_reads_everywhere({
      {"comma", "\"a\",\"b\"", {text("a"), text("b")}, true},
      {"blanks then comma", "\"a\"   ,\"b\"", {text("a"), text("b")}, true},
      {"blanks then CR LF", "\"a\"  \r\n\"b\"", {text("a"), text("b")}, true},
      {"CR without LF; the next byte stays", "\"a\"\rb", {text("a"), text("b")}, true},
      {"only one line end is consumed",
       "\"a\"\r\n\r\n\"b\"",
       {text("a"), text(""), text("b")},
       true},
      {"only one comma is consumed", "\"a\",,\"b\"", {text("a"), text(""), text("b")}, true},
      {"blanks then end of data", "\"a\"   ", {text("a")}, true},
      {"a NUL is given back and makes the next item unquoted",
       "\"a\"\0\"b\""s,
       {text("a"), text("\"b\"")},
       true},
      {"an LF is given back", "\"a\"\n\"b\"", {text("a"), text("\"b\"")}, true},
      {"a record of text and number",
       "\"GAME.ZIP    \",12\r\n",
       {text("GAME.ZIP    "), number(12)},
       true},
  });
}

// Blanks are removed in two places: read_item skips those before the item, and TextSink::finish
// trims what is left. In " \t \tab \t  ,x" the first blank is skipped, finish then removes TAB,
// blank, TAB from the front and two blanks from the back, and "ab \t" remains, as only blanks are
// trimmed at the end. In "\n\n  ab" the LFs come first, so the two blanks reach the sink and are
// left to finish.
TEST(ItemReader, UnquotedTextItems) {
  expect_reads_everywhere({
      {"comma ends and is consumed", "ab,cd\r\n", {text("ab"), text("cd")}, true},
      {"blanks inside are kept", "a b  c,d", {text("a b  c"), text("d")}, true},
      {"blanks around are trimmed", "   GAME.ZIP   \r\n", {text("GAME.ZIP")}, true},
      {"leading TABs and blanks go, a trailing TAB stays",
       " \t \tab \t  ,x",
       {text("ab \t"), text("x")},
       true},
      {"leading LFs are dropped", "\n\n  ab\r\n", {text("ab")}, true},
      {"a blank item between commas is empty", "a,   ,b", {text("a"), text(""), text("b")}, true},
      {"a double quote after the first byte is taken",
       "a\"b\",c",
       {text("a\"b\""), text("c")},
       true},
      {"the end of data ends the last item", "ab,cd", {text("ab"), text("cd")}, true},
      {"an empty line is an empty text", "\r\nab", {text(""), text("ab")}, true},
      {"a lone comma is an empty text", ",ab", {text(""), text("ab")}, true},
      {"an item spans a long run",
       std::string(100000, 'x') + ",y",
       {text(std::string(100000, 'x')), text("y")},
       true},
  });
}

// A CR is dropped only when it comes directly after an LF or a run of LFs. In "a\n\r\n\rb\r\nc"
// both LF CR pairs vanish and the CR after the b ends the item "ab". In "a\n \rb" the blank stands
// between them, so the CR ends the item, and the blank is trimmed from "a ". A leading 0x00 counts
// as the start of an item: "\0   ,x" gives an empty text, where blanks alone up to the end of the
// data would be a failure.
TEST(ItemReader, CarriageReturnsLineFeedsAndNulsInUnquotedItems) {
  expect_reads_everywhere({
      {"CR ends, LF after it is consumed", "ab\r\ncd", {text("ab"), text("cd")}, true},
      {"CR ends, another byte after it stays", "ab\rcd", {text("ab"), text("cd")}, true},
      {"a comma after the CR stays", "ab\r,cd", {text("ab"), text(""), text("cd")}, true},
      {"CR CR LF gives an empty item", "ab\r\r\ncd", {text("ab"), text(""), text("cd")}, true},
      {"an LF inside a text is dropped", "a\nb\r\n", {text("ab")}, true},
      {"an LF does not end a text", "a\n\n\nb,c", {text("ab"), text("c")}, true},
      {"a CR directly after an LF is dropped", "a\n\rb\r\n", {text("ab")}, true},
      {"a CR directly after an LF run is dropped", "a\n\n\n\rb,c", {text("ab"), text("c")}, true},
      {"LF CR LF CR keeps going", "a\n\r\n\rb\r\nc", {text("ab"), text("c")}, true},
      {"an LF CR pair at the end of data", "a\n\r", {text("a")}, true},
      {"a NUL between LF and CR lets the CR end the item",
       "a\n\0\rb"s,
       {text("a"), text("b")},
       true},
      {"a blank between LF and CR lets the CR end the item",
       "a\n \rb",
       {text("a"), text("b")},
       true},
      {"NUL bytes are dropped", "a\0b\0,c"s, {text("ab"), text("c")}, true},
      {"a NUL at the start is a byte of the item", "\0   ,x"s, {text(""), text("x")}, true},
      {"a NUL alone is an empty text", "\0"s, {text("")}, true},
      {"a NUL before a quote makes the item unquoted", "\0\"ab\"\r\n"s, {text("\"ab\"")}, true},
      {"blanks after a NUL are trimmed", "\0  ab  \r\n"s, {text("ab")}, true},
  });
}

// A number also ends at a blank, after which more blanks and one comma or line end are consumed:
// "12   ,34" is two numbers with no empty item between them, while in "12  x," the x is left for
// the next read. The reader does not judge the bytes it takes. "\"5\"" is handed over with its
// quotes and the conversion gives 0. The literal "1\0" "2," is split because "\02" would be a
// single octal escape.
TEST(ItemReader, NumberItems) {
  expect_reads_everywhere({
      {"blank separates two numbers", "12 34\r\n", {number(12), number(34)}, true},
      {"comma separates", "12,34\r\n", {number(12), number(34)}, true},
      {"blanks then comma after a number", "12   ,34", {number(12), number(34)}, true},
      {"blanks then CR LF after a number", "12  \r\n34", {number(12), number(34)}, true},
      {"CR without LF after the blank; the next byte stays",
       "12 \r34",
       {number(12), number(34)},
       true},
      {"another byte after the blank stays", "12  x,", {number(12), text("x")}, true},
      {"blanks then end of data", "12   ", {number(12)}, true},
      {"LF is kept and ignored by the value", "1\n2\r\n", {number(12)}, true},
      {"a CR directly after an LF is dropped", "1\n\n\r2,3", {number(12), number(3)}, true},
      {"a NUL between LF and CR lets the CR end it", "1\n\0\r2"s, {number(1), number(2)}, true},
      {"NUL dropped",
       "1\0"
       "2,"s,
       {number(12)},
       true},
      {"a quote is not special", "\"5\",7", {number(0), number(7)}, true},
      {"sign, point and exponent",
       "-5,.5,1E+07,1.5D2\r\n",
       {number(-5), number(0.5f), number(1e7f), number(150)},
       true},
      {"trailing bytes that do not fit are ignored", "12abc,", {number(12)}, true},
      {"no digits is 0", "abc,\r\n", {number(0), number(0)}, true},
      {"a TAB is taken and skipped by the value", "\t5\r\n", {number(5)}, true},
      {"0 is the digit 0", "0\r\n", {number(0)}, true},
      {"10000000 as written", "1E+07\r\n", {number(10000000)}, true},
      {"a number at the end of data", "42", {number(42)}, true},
      {"an ampersand starts nothing", "&H10,", {number(0)}, true},
  });
}

// Data that end inside an item complete it; data that end before an item make the read fail. So
// "ab\x1A,cd" gives "ab" and then a failure, and the bytes after the mark are not reached. The
// last case shows that at_end_of_data can be false when no item is left: a single blank still
// counts as data, but the next read would skip it and fail.
TEST(ItemReader, EndOfData) {
  expect_reads_everywhere({
      {"empty data", "", {text_fails(), number_fails()}, true},
      {"only blanks", "    ", {text_fails()}, true},
      {"only blanks, number", "    ", {number_fails()}, true},
      {"only blanks after the last item", "ab,   ", {text("ab"), text_fails()}, true},
      {"blanks after the last line end", "\"a\"\r\n  ", {text("a"), text_fails()}, true},
      {"0x1A first",
       "\x1A"
       "\"ab\"",
       {text_fails(), number_fails()},
       true},
      {"0x1A ends an unquoted item",
       "ab\x1A"
       ",cd",
       {text("ab"), text_fails()},
       true},
      {"0x1A after blanks", "  \x1A  x", {text_fails()}, true},
      {"a last record without CR LF",
       "\"a\",1\r\n\"b\",2",
       {text("a"), number(1), text("b"), number(2)},
       true},
      {"data remain after a record", "\"a\"\r\n\"b\"\r\n", {text("a")}, false},
      {"blanks count as data for at_end_of_data", "\"a\"\r\n ", {text("a")}, false},
  });
}

// Items do not know about records: finishing the reads of one record does
// not skip the rest of its line.
TEST(ItemReader, ReadsDoNotSkipTheRestOfALine) {
  // The first case reads the 3 as a text, which gives "3", since the kind comes from the caller
  // and not from the bytes. In the second the line end after the closing quote is consumed with
  // the item, so the number is found on the next line.
  expect_reads_everywhere({
      {"two items read one at a time",
       "\"A.ZIP\",3\r\n\"B.ZIP\",4\r\n",
       {text("A.ZIP"), text("3"), text("B.ZIP"), number(4)},
       true},
      {"items of a record on several lines",
       "\"A.ZIP\"\r\n3\r\n",
       {text("A.ZIP"), number(3)},
       true},
  });
}

// Generated bytes, dense with the bytes the rules treat apart, read as text
// items and lines through files with buffers of a few bytes and the default
// one: every read must give what the plain reading of the rules gives, and
// leave the file where it leaves off.
TEST(ItemReader, ReadsMatchThePlainReadingOnGeneratedBytes) {
  // The 0x00 piece is built with a count because the literal "\0" would convert to an empty
  // string. 0xFF is negative where char is signed, so it would expose a table lookup without the
  // cast to unsigned char. The run of 40 bytes is longer than the two small buffers and has to
  // reach the sink in pieces.
  const std::string pieces[] = {"a",
                                "B.ZIP",
                                " ",
                                "  ",
                                "\t",
                                ",",
                                "\r",
                                "\n",
                                "\r\n",
                                "\"",
                                std::string(1, '\0'),
                                "\x1A",
                                "\xFF",
                                std::string(40, 'w')};
  // A fixed seed, so that a failing round comes up again on the next run with the same library.
  std::mt19937 random(18);
  TempDir dir;
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    // Joins up to 40 pieces. With 0 the file is empty, the reading loop does not run, and only the
    // check for the end remains.
    for (int k = std::uniform_int_distribution<int>(0, 40)(random); k > 0; --k) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      // A 0x1A ends the data and hides everything after it, so only about one in eight of those
      // drawn is kept. The second draw is made for that piece alone.
      if (piece != "\x1A" || random() % 8 == 0) bytes += piece;
    }
    const std::string path = dir.make("items.dat", bytes);
    for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, File::kDefaultBufferSize}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", buffer of " + std::to_string(buffer));
      File in(path, Mode::read, buffer);
      literal::ItemReader literal(bytes);
      // Seeded with the round and not with the buffer size, so each buffer size goes through the
      // same order of line and text reads on the same bytes.
      std::mt19937 ops(static_cast<unsigned>(round));
      // The reference decides when to stop, and the ASSERT below requires the file to agree before
      // each read that data remain.
      while (!literal.at_end()) {
        ASSERT_FALSE(in.at_end_of_data());
        // About one read in three is a line. Mixing the two kinds makes each start at places where
        // the other stopped, such as the middle of a line.
        const bool as_line = ops() % 3 == 0;
        // No value means that the read of the file has to fail, as it does when only blanks are
        // left.
        const std::optional<std::string> expected = as_line ? literal.line() : literal.text_item();
        try {
          const Text got = as_line ? read_line(in) : read_text_item(in);
          // Also catches a read that should have failed: a returned text, even an empty one, is
          // not equal to an optional without a value.
          ASSERT_EQ(std::optional<std::string>(got), expected) << (as_line ? "line" : "text");
        } catch (const Failure&) {
          // Reached when the read threw, which is right only if the reference gave no value
          // either. The loop then goes on, and ends if the failed read used up the last blanks.
          ASSERT_EQ(expected, std::nullopt) << "a read failed before the end of the data";
        }
      }
      // The reference is at its end here, so this shows any bytes that the file's reads left
      // behind.
      EXPECT_TRUE(in.at_end_of_data());
    }
  }
}

}  // namespace
}  // namespace quillory
