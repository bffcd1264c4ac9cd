#include "testing/appended_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "records/field_record.h"

namespace quillory {
namespace {

using namespace std::string_literals;

// Every item of the bytes, read from the start as the file would be.
std::vector<std::string> read_all(const std::string& bytes) {
  MemorySource in(bytes);
  std::vector<std::string> items;
  while (!in.at_end_of_data()) items.push_back(read_text_item(in, "file2.dat"));
  return items;
}

TEST(AppendedRecords, NameWithAQuoteShiftsTheItemsAfterIt) {
  // "a"" reads as a, then an item that the second quote opens and that runs
  // to the end of the data; the next record's opening quote closes it, and
  // its name then reads with the closing quote as an unquoted item.
  AppendedRecords file("file2.dat");
  file.append("a\"");
  EXPECT_EQ(file.items(), (std::vector<std::string>{"a", "\r\n"}));
  file.append("x");
  EXPECT_EQ(file.items(), (std::vector<std::string>{"a", "\r\n", "x\""}));
  EXPECT_FALSE(file.holds("x"));
  EXPECT_FALSE(file.holds("a\""));
  EXPECT_TRUE(file.holds("x\""));
}

// The model against reading the whole file again after every append, on
// many random names full of quotes, commas, blanks, CR, LF and 0x00 bytes.
TEST(AppendedRecords, AgreesWithReadingTheWholeFileAfterEveryAppend) {
  const std::string alphabet = "ab\"\", \r\n\0x"s;
  std::mt19937 rng(20260201);
  for (int round = 0; round < 300; ++round) {
    AppendedRecords file("file2.dat");
    std::string bytes;
    std::vector<std::string> probes;
    const int appends = 1 + static_cast<int>(rng() % 25);
    for (int n = 0; n < appends; ++n) {
      std::string name;
      const int length = static_cast<int>(rng() % 7);
      for (int i = 0; i < length; ++i) name += alphabet[rng() % alphabet.size()];
      file.append(name);
      append_field_record(bytes, name);
      const std::vector<std::string> items = read_all(bytes);
      ASSERT_EQ(file.items(), items) << "round " << round << " append " << n;
      probes.push_back(name);
      for (const std::string& item : items) probes.push_back(item);
      for (const std::string& probe : probes) {
        const bool held = std::find(items.begin(), items.end(), probe) != items.end();
        ASSERT_EQ(file.holds(probe), held) << "round " << round << " append " << n;
      }
    }
  }
}

}  // namespace
}  // namespace quillory
