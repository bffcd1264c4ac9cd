/*
 * Checks that a FixedField keeps its exact width: 0x00 bytes before the first assignment, then
 * text cut or padded with blanks. The later tests take fields through the neighbouring code,
 * trim_right, write_field_record and read_text_item, because the difference between 0x00 and blank
 * shows there: a trim keeps the one and removes the other, while the item reader drops 0x00 even
 * inside quotes.
 */
#include "records/fixed_field.h"

#include <gtest/gtest.h>

#include <string>

#include "records/channel.h"
#include "records/field_record.h"
#include "records/text.h"
#include "testing/failure_of.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

using namespace std::string_literals;
using testing::TempDir;

TEST(FixedField, NeverAssignedHoldsNulBytesNotBlanks) {
  EXPECT_EQ(FixedField<1>().text(), std::string(1, '\0'));
  EXPECT_EQ(FixedField<5>().text(), std::string(5, '\0'));
  EXPECT_EQ(FixedField<12>().text(), std::string(12, '\0'));
  EXPECT_EQ(FixedField<18>().text(), std::string(18, '\0'));
  EXPECT_EQ(FixedField<35>().text(), std::string(35, '\0'));
  // The rows of a plain array are default-constructed, so they start as 0x00 bytes as well.
  FixedField<12> table[3];
  for (const auto& row : table) EXPECT_EQ(row.text(), std::string(12, '\0'));
}

TEST(FixedField, AssignmentCutsOrPadsWithBlanks) {
  struct Case {
    std::string assigned;
    std::string held;
  };
  // The `s` literals keep what stands after a 0x00; a plain literal converted to std::string would
  // stop there.
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},  // 16 bytes keep their first 12
      {"AB", "AB          "},                // 2 bytes and 10 blanks
      {"", std::string(12, ' ')},
      {"GAME.ZIP    ", "GAME.ZIP    "},
      {"  x\0\0"s, "  x\0\0       "s},  // 0x00 and blanks are bytes like any other
  };
  for (const Case& c : cases) {
    FixedField<12> field;
    field.assign(c.assigned);
    EXPECT_EQ(field.text(), c.held) << "assigned " << c.assigned;
  }
}

TEST(FixedField, ReassignmentReplacesTheWholeContent) {
  FixedField<5> field;
  field.assign("ABCDE");
  // The four bytes after the "x" must be overwritten with blanks, or the field would hold "xBCDE".
  field.assign("x");
  EXPECT_EQ(field.text(), "x    ");
}

TEST(FixedField, AssigningAFieldOfAnotherWidthUsesAllItsBytes) {
  FixedField<5> five;
  FixedField<12> twelve;
  twelve.assign("123");
  // `twelve` holds "123" and 9 blanks, so the cut to 5 bytes keeps two of those blanks.
  five.assign(twelve.text());
  EXPECT_EQ(five.text(), "123  ");

  FixedField<18> eighteen;
  eighteen.assign(FixedField<12>().text());  // 12 bytes 0x00 and 6 blanks
  EXPECT_EQ(eighteen.text(), std::string(12, '\0') + std::string(6, ' '));
}

TEST(FixedField, SwapExchangesContents) {
  FixedField<12> a;
  FixedField<12> b;
  a.assign("FIRST");
  // `b` was never assigned, so `a` must receive its 0x00 bytes and not blanks.
  swap_fields(a, b);
  EXPECT_EQ(a.text(), std::string(12, '\0'));
  EXPECT_EQ(b.text(), "FIRST       ");
}

TEST(FixedField, TrimRightOfAFieldLeavesTrailingNulBytes) {
  FixedField<12> field;
  EXPECT_EQ(trim_right(field.text()), std::string(12, '\0'));
  // The field now holds AB, two bytes 0x00 and 8 blanks. The trim stops at the last 0x00, which
  // leaves 4 bytes.
  field.assign("AB\0\0"s);
  EXPECT_EQ(trim_right(field.text()), "AB\0\0"s);
}

// The ranking relies on this: an empty row goes through a work file and
// comes back as the empty text.
TEST(FixedField, UnassignedFieldWrittenAsItemReadsBackEmpty) {
  TempDir dir;
  const std::string path = dir.path("file4.dat");
  {
    File out(path, Mode::write);
    write_field_record(out, FixedField<12>().text());
    write_field_record(out, FixedField<12>().text());
    out.close();
  }
  EXPECT_EQ(dir.bytes_of("file4.dat"),
            ("\"" + std::string(12, '\0') + "\"\r\n") + ("\"" + std::string(12, '\0') + "\"\r\n"));
  File in(path, Mode::read);
  EXPECT_EQ(read_text_item(in), "");
  FixedField<18> wide;
  // The empty text that comes back is assigned and padded, so `wide` turns from 18 bytes 0x00 into
  // 18 blanks.
  read_text_item(in, wide);
  EXPECT_EQ(wide.text(), std::string(18, ' '));
  EXPECT_TRUE(in.at_end_of_data());
}

TEST(FixedField, ReadingIntoAFieldCutsOrPads) {
  TempDir dir;
  const std::string path = dir.make("items.dat", "\"ABCDEFGHIJKLMNOP\",\"AB\"\r\n");
  // Two items on one line: the first read also consumes the comma after the closing quote, so the
  // second starts at its own quote. The first item is read whole, all 16 bytes, before the field
  // cuts it, so no rest of it is left for the second read.
  File in(path, Mode::read);
  FixedField<12> field;
  read_text_item(in, field);
  EXPECT_EQ(field.text(), "ABCDEFGHIJKL");
  read_text_item(in, field);
  EXPECT_EQ(field.text(), "AB          ");
}

}  // namespace
}  // namespace quillory
