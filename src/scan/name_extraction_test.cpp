// The name extraction against worked examples: the dot limits by offset,
// overlapping windows, and the cells that earlier items leave behind.
#include "scan/name_extraction.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scan/wide_registers.h"
#include "testing/literal_name_extraction.h"
#include "testing/test_name.h"

namespace quillory {
namespace {

LogItem item_of(std::string_view text) {
  LogItem item;
  LogItemSink sink(item);
  sink.begin(true);  // quoted: the bytes exactly
  sink.take(text);
  sink.finish();
  return item;
}

// Runs the extraction on each item in turn, as the scan does, and returns
// the name found in the last.
std::optional<std::string> extract_after(const std::vector<std::string>& items) {
  ExtractionState state;
  std::optional<std::string> found;
  for (const std::string& text : items) {
    const LogItem item = item_of(text);
    auto name = extract_download_name(state, item);
    found = name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
    state.name_accumulator.clear();
  }
  return found;
}

const std::string kDots(20, '.');

struct Case {
  std::vector<std::string> items;  // earlier items first, the one examined last
  std::optional<std::string> name;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "item " << ::testing::PrintToString(c.items.back()) << " after " << c.items.size() - 1
       << " others, name " << ::testing::PrintToString(c.name);
}

class ExtractionTest : public ::testing::TestWithParam<Case> {};

// The row's number, then the item examined (with its length, as many items
// differ only in how many bytes lead up to the ":").
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const std::string& item = info.param.items.back();
  return std::to_string(info.index) + "_" + std::to_string(item.size()) + "Bytes_" +
         testing::test_name(item, 40);
}

TEST_P(ExtractionTest, RecordsTheExpectedName) {
  // The cells are filled with 32-byte registers where the processor has
  // them, and with 16-byte ones otherwise: both must give the name.
  for (bool wide : {true, false}) {
    const bool was = use_wide_registers(wide);
    EXPECT_EQ(extract_after(GetParam().items), GetParam().name) << "wide registers " << wide;
    use_wide_registers(was);
  }
}

std::string nul(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }

INSTANTIATE_TEST_SUITE_P(
    NamesFollowedByDots, ExtractionTest,
    ::testing::Values(Case{{"Downloaded file: A" + kDots}, "A.."},
                      Case{{"Downloaded file: AB" + kDots}, "AB.."},
                      Case{{"Downloaded file: ABC" + kDots}, std::nullopt},
                      Case{{"Downloaded file: ABCD" + kDots}, "ABCD."},
                      Case{{"Downloaded file: ABCDEFGH" + kDots}, "ABCDEFGH."},
                      Case{{"Downloaded file: A.B" + kDots}, "A.B."},
                      Case{{"Downloaded file: AB.C" + kDots}, std::nullopt},
                      Case{{"Downloaded file: A.BC" + kDots}, std::nullopt},
                      Case{{"Downloaded file: A.BCD" + kDots}, "A.BCD"},
                      Case{{"Downloaded file: AB.CD" + kDots}, "AB.CD"},
                      Case{{"Downloaded file: ABC.D" + kDots}, "ABC.D"},
                      Case{{"Downloaded file: FOOBAR.ZIP" + kDots}, "FOOBAR.ZIP"},
                      Case{{"Downloaded file: LONGNAME.ZIP" + kDots}, "LONGNAME.ZIP"},
                      Case{{"Downloaded file: LONGNAMES.ZIP" + kDots}, std::nullopt},
                      // Without the blank after the ":" every offset is one less.
                      Case{{"Downloaded file:ABC" + kDots}, "ABC.."}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    OtherSituations, ExtractionTest,
    ::testing::Values(
        Case{{"Downloaded file: A.B.C................."}, std::nullopt},
        Case{{"Downloaded file: FOOBAR.ZIP   345 bytes"}, std::nullopt},
        Case{{"12:34 Downloaded file: FOOBAR.ZIP........"}, "34 Downloaded FOOBAR.ZIP"},
        Case{{"Downloaded file: X.ZIP  at 10:15:22 ..."}, "X.ZIP  at 1015:22"},
        // Cells 24 to 39 still hold "ME.ZIP" and ten dots of the earlier item.
        Case{{"Downloaded file: LONGNAME.ZIP..........", "Downloaded file: AB.ZIP"}, "AB.ZIPME"},
        Case{{"Downloaded file: AB.ZIP......", "Downloaded file: FOOBAR.ZIP"}, "FOOBAR.ZIP"},
        // The first item of the run: the cells after it hold 0x00.
        Case{{"Downloaded file:b:.."}, "b:.." + nul(9)}),
    case_name);

// A ":" at position 36 has a window that ends exactly at cell 50; from
// position 37 on, the window stops at cell 50 and nothing beyond is seen.
INSTANTIATE_TEST_SUITE_P(
    WindowsAtTheEndOfTheCells, ExtractionTest,
    ::testing::Values(Case{{std::string(35, 'x') + ":" + "ABCDEFGH.ZIP.."}, "ABCDEFGH.ZIP"},
                      Case{{std::string(36, 'x') + ":" + "ABCDEFGH.ZIP.."}, "ABCDEFGH.ZIP"},
                      // Offset 14 of this window is cell 51: the dot there is never seen.
                      Case{{std::string(36, 'x') + ":" + "ABCDEFGHI.ZIP."}, std::nullopt},
                      Case{{std::string(47, 'x') + ":" + "A.."}, std::nullopt},
                      Case{{std::string(46, 'x') + ":" + "..."}, ".."},
                      // Past position 50 a ":" opens nothing.
                      Case{{std::string(50, 'x') + ":" + "AB.ZIP........"}, std::nullopt}),
    case_name);

TEST(ExtractionCellsTest, ShortItemsSeeWhatLongerOnesLeftBehind) {
  // The same item gives two different names after different predecessors.
  EXPECT_EQ(extract_after({"Downloaded file: AB.ZIP"}), std::nullopt);
  EXPECT_EQ(extract_after({"Downloaded file: LONGNAME.ZIP..........", "Downloaded file: AB.ZIP"}),
            "AB.ZIPME");
}

TEST(ExtractionCellsTest, OnlyTheFirstFiftyBytesAreCopied) {
  ExtractionState state;
  const std::string long_item = std::string(49, 'x') + ":" + "TAIL.ZIP.....";
  auto name = extract_download_name(state, item_of(long_item));
  EXPECT_EQ(name, std::nullopt);
  // The cells hold the first 50 bytes; cell 50 is the ":".
  EXPECT_EQ(state.item_chars.cell(50), ':');
}

TEST(ExtractionCellsTest, NameKeepsInnerBlanksAndNulsAndLosesOuterBlanks) {
  EXPECT_EQ(extract_after({"Downloaded file:   A B.ZIP  ..."}), "A B.ZIP");
  EXPECT_EQ(extract_after({std::string("Downloaded file: A\0B.ZIP", 24) + kDots}),
            std::string("A\0B.ZIP", 7));
}

// Runs of generated items, long and short, dense with ":" and ".", so that
// windows overlap, meet the end of the cells and read what earlier items
// left: every name must be the plain extraction's, with either register
// width (and, in a build without vectors, with the byte loops).
TEST(ExtractionCellsTest, NamesMatchThePlainExtractionOnGeneratedRuns) {
  const std::string pieces[] = {":",
                                ".",
                                "..",
                                " ",
                                "A",
                                "ZIP",
                                "Downloaded file: ",
                                nul(1),
                                "\t",
                                std::string(12, 'x'),
                                "LONGNAME.ZIP",
                                "\xE9"};
  std::mt19937 random(20);
  for (bool wide : {true, false}) {
    const bool was = use_wide_registers(wide);
    for (int run = 0; run < 300; ++run) {
      ExtractionState state;
      literal::NameExtraction literal;
      for (int n = 0; n < 8; ++n) {
        std::string text;
        for (int k = std::uniform_int_distribution<int>(0, 24)(random); k > 0; --k)
          text += pieces[random() % std::size(pieces)];
        const LogItem item = item_of(text);  // the name may be a view into it
        const auto name = extract_download_name(state, item);
        std::string gathered;
        const auto expected = literal.extract(text, gathered);
        ASSERT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, expected)
            << "run " << run << ", item " << n << " '" << text << "', wide registers " << wide;
        state.name_accumulator.clear();
      }
    }
    use_wide_registers(was);
  }
}

TEST(ExtractionCellsTest, TheUsualWayTakesWhatTheGeneralWayTakes) {
  // Download items that begin with the marker, long and short, with and
  // without the dots that stop the first window, among other items; one
  // scan takes each item the usual way where that applies and the general
  // way otherwise, another the general way alone: the names must be the
  // same, and so must the cells they leave for the items after them, owed
  // over several items (the items' bytes stay readable for the whole scan)
  // and settled now and then.
  const std::string pieces[] = {
      ".", "..", " ", "A", "ZIP", ":", "x.y", std::string(12, 'x'), "\t", "LONGNAME.ZIP"};
  std::mt19937 random(34);
  int usual = 0;
  for (int run = 0; run < 300; ++run) {
    ExtractionState both, general;
    std::deque<std::string> items;
    for (int n = 0; n < 8; ++n) {
      std::string text = random() % 4 == 0 ? "" : "Downloaded file:";
      for (int k = std::uniform_int_distribution<int>(0, 16)(random); k > 0; --k)
        text += pieces[random() % std::size(pieces)];
      const std::string& padded = items.emplace_back(text + std::string(64, '#'));
      const auto taken = extract_usual_download_name(both, padded.data(), text.size());
      const LogItem item = item_of(text);
      const auto expected = extract_download_name(general, item);
      std::optional<std::string> got;
      if (taken) {
        ++usual;
        got = std::string(*taken);
      } else if (auto name = extract_download_name(both, item)) {
        got = std::string(*name);
      }
      ASSERT_EQ(got, expected ? std::optional<std::string>(std::string(*expected)) : std::nullopt)
          << "run " << run << ", item " << n << " '" << text << "'";
      if (n == 7 || random() % 3 == 0) {
        both.settle();
        ASSERT_EQ(std::string(both.item_chars.from(1), ItemCells::kCount),
                  std::string(general.item_chars.from(1), ItemCells::kCount))
            << "run " << run << ", after item " << n << " '" << text << "'";
      }
      both.name_accumulator.clear();
      general.name_accumulator.clear();
    }
  }
  EXPECT_GT(usual, 200);  // the usual way was taken often enough to tell
}

}  // namespace
}  // namespace quillory
