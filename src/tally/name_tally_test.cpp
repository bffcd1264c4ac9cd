#include "tally/name_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "records/field_record.h"

namespace quillory {
namespace {

using namespace std::string_literals;

std::vector<std::pair<std::string, std::uint64_t>> entries(const NameTally& tally) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& entry : tally.names()) out.emplace_back(entry.name, entry.records);
  return out;
}

// What file1.dat made of these names reads back as, item by item.
std::vector<std::string> read_back(const std::vector<std::string>& names) {
  std::string bytes;
  for (const auto& name : names) append_field_record(bytes, name);
  MemorySource in(bytes);
  std::vector<std::string> items;
  while (!in.at_end_of_data()) items.push_back(read_text_item(in, "file1.dat"));
  return items;
}

TEST(NameTally, CountsNamesInTheOrderOfTheirFirstRecord) {
  NameTally tally;
  for (const char* name : {"P", "Q", "P", "R", "Q", "P"}) tally.add(name);
  EXPECT_TRUE(tally.exact());
  EXPECT_EQ(entries(tally),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"P", 3}, {"Q", 2}, {"R", 1}}));
  EXPECT_EQ(tally.records(), 6u);
  EXPECT_EQ(tally.record_bytes(), 6u * 5);
}

TEST(NameTally, KeepsNamesAsTheReaderGivesThemBack) {
  // Case and blanks count; 0x00 bytes do not, because the reader drops them.
  const std::vector<std::string> names = {"GAME.ZIP", "game.zip", "A\0B"s, "AB",
                                          " AB",      "\0"s,      "",      "x,y\r\nz"};
  NameTally tally;
  for (const auto& name : names) tally.add(name);
  ASSERT_TRUE(tally.exact());
  EXPECT_EQ(
      entries(tally),
      (std::vector<std::pair<std::string, std::uint64_t>>{
          {"GAME.ZIP", 1}, {"game.zip", 1}, {"AB", 2}, {" AB", 1}, {"", 2}, {"x,y\r\nz", 1}}));
  // The same as reading the file back.
  std::vector<std::string> distinct;
  for (const auto& item : read_back(names)) {
    if (std::find(distinct.begin(), distinct.end(), item) == distinct.end())
      distinct.push_back(item);
  }
  std::vector<std::string> tallied;
  for (const auto& entry : tally.names()) tallied.push_back(entry.name);
  EXPECT_EQ(tallied, distinct);
}

TEST(NameTally, NamesThatDifferInOneByteOrInLengthAreTold) {
  // Names of every length up to 40, each also with one byte changed at
  // every position, added in rounds so that the table grows among them.
  std::vector<std::string> names;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string base(length, 'N');
    names.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = 'M';
      names.push_back(changed);
    }
  }
  NameTally tally;
  for (int round = 1; round <= 3; ++round) {
    for (const auto& name : names) tally.add(name);
  }
  ASSERT_TRUE(tally.exact());
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  for (const auto& name : names) expected.emplace_back(name, 3);
  EXPECT_EQ(entries(tally), expected);
}

TEST(NameTally, CountsAreWholeWhenTheNamesAreAskedMidway) {
  // Short names wait a few records before they are counted: every count
  // must be whole whenever the names are asked, in the middle of the adds
  // too, with long names and names with 0x00 among them and the table
  // growing.
  NameTally tally;
  std::vector<std::uint64_t> expected(600);
  std::uint64_t added = 0;
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t n = (i * 7) % expected.size();
    std::string name = "F" + std::to_string(n) + (n % 5 == 0 ? ".LONGER-THAN-THE-KEY" : ".ZIP");
    if (n % 11 == 0) name.insert(1, 1, '\0');
    tally.add(name);
    ++expected[n];
    ++added;
    if (i % 499 == 0 || i == 2999) {
      SCOPED_TRACE(i);
      std::uint64_t counted = 0;
      for (const auto& entry : tally.names()) counted += entry.records;
      EXPECT_EQ(counted, added);
      // In the order of their first record: the first names are 0, 7, 14 ...
      EXPECT_EQ(tally.names().front().name, "F0.LONGER-THAN-THE-KEY");
      if (tally.names().size() > 1) {
        EXPECT_EQ(tally.names()[1].name, "F7.ZIP");
      }
    }
  }
  ASSERT_EQ(tally.names().size(), expected.size());
  for (const auto& entry : tally.names()) {
    std::string digits = entry.name.substr(1, entry.name.find('.') - 1);
    EXPECT_EQ(entry.records, expected[std::stoul(digits)]) << entry.name;
  }
}

TEST(NameTally, NameThatDoesNotReadBackAsOneItemEndsTheTally) {
  for (const std::string& bad : {"A\"B"s, "A\x1A"s}) {
    SCOPED_TRACE(bad);
    NameTally tally;
    tally.add("P");
    tally.add(bad);
    tally.add("P");
    EXPECT_FALSE(tally.exact());
    EXPECT_TRUE(tally.names().empty());
    EXPECT_EQ(tally.records(), 3u);
    EXPECT_EQ(tally.record_bytes(), 5u + (bad.size() + 4) + 5u);
  }
}

TEST(NameTally, EverySpecialByteIsSeenWhereverItStands) {
  // The tally looks at a name eight bytes at a time; a quote, an end-of-data
  // mark or a 0x00 must count at any position of a name of any length, and
  // the bytes that merely resemble them (0x22 and 0x1A with the high bit set,
  // 0x01, 0x80) must not.
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << at);
      auto name_with = [&](char c) {
        std::string name(length, 'N');
        name[at] = c;
        return name;
      };
      for (const char spoiler : {'"', '\x1A'}) {
        NameTally tally;
        tally.add(name_with(spoiler));
        EXPECT_FALSE(tally.exact());
      }
      NameTally tally;
      tally.add(name_with('\0'));
      for (const char lookalike : {'\xA2', '\x9A', '\x01', '\x80'}) tally.add(name_with(lookalike));
      ASSERT_TRUE(tally.exact());
      const auto& names = tally.names();
      ASSERT_EQ(names.size(), 5u);
      EXPECT_EQ(names[0].name, std::string(length - 1, 'N'));
      EXPECT_EQ(names[1].name, name_with('\xA2'));
    }
  }
}

}  // namespace
}  // namespace quillory
