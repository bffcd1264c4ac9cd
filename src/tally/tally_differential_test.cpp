// The fast counting and thinning against the slow reference, on many
// generated inputs: every work file byte for byte, listed_count,
// thin_threshold, the ranking table, the top-60 table, the
// whole screen and the failure, if any.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tally/counting.h"
#include "tally/ranking.h"
#include "tally/tally.h"
#include "tally/thinning.h"
#include "testing/literal_tally.h"
#include "testing/tally_stages.h"
#include "testing/test_name.h"

namespace quillory {
namespace {

using tally_testing::counting_state;
using tally_testing::file_bytes;
using tally_testing::name_records;
using tally_testing::WorkDir;
using tally_testing::write_work_file;

// One starting point for a run. run() looks at count_list first, then at download_list, and uses
// the names only when both are empty, so an input should fill just one of the three.
struct Input {
  std::string label;
  // Download names, recorded in file1.dat as the scan does (so changed as
  // recorded_name() changes them).
  std::vector<std::string> names;
  // Or file1.dat's bytes as they are (no tally: only the plain forms can
  // count them).
  std::optional<std::string> download_list;
  // Or file3.dat's bytes: the run starts at the first recount.
  std::optional<std::string> count_list;
  // Put into the state before the run, so that both sides start thinning from the same value.
  float thin_threshold = 1;
};

// The slow reference, the stages fed with a name tally, and the one-pass form that has only
// file1.dat to count from.
enum class Path { literal, with_tally, from_file };

// Copies of what a run leaves behind, so that two runs can be compared after their directories and
// states are gone.
struct Outcome {
  std::string failure;
  std::array<std::optional<std::string>, 5> files;
  float listed_count = 0;
  float thin_threshold = 0;
  std::vector<std::string> ranking;
  std::vector<std::string> top_60;
  std::string screen;
};

// The hexadecimal form shows a finite float exactly, so counts that a rounded decimal text would
// make equal still differ here, and 0 differs from -0.
std::string bits(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

// Three bytes for each cell, row by row from row 1 and column 1, then the cursor and the current
// colours as text, so that a difference in where the next output would go is found too.
std::string screen_model(const Console& console) {
  std::string model;
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int column = 1; column <= Console::kColumns; ++column) {
      const Cell& cell = console.cell(row, column);
      model += static_cast<char>(cell.byte);
      model += static_cast<char>(cell.foreground);
      model += static_cast<char>(cell.background);
    }
  }
  model += " cursor " + std::to_string(console.cursor_row()) + "," +
           std::to_string(console.cursor_column()) + " colours " +
           std::to_string(console.foreground()) + "/" + std::to_string(console.background());
  return model;
}

// Runs one input by one path in a fresh directory and state. A Failure is part of the result: the
// files, tables and screen are gathered after it as well, so both sides must have got equally far
// when they failed. Other exceptions pass through to the test.
Outcome run(const Input& input, Path path) {
  WorkDir dir;
  auto state = counting_state();
  state->list.thin_threshold = input.thin_threshold;
  const bool from_counts = input.count_list.has_value();
  if (from_counts) {
    write_work_file(*state, "file3.dat", *input.count_list);
  } else if (input.download_list) {
    write_work_file(*state, "file1.dat", *input.download_list);
  } else {
    // The names are changed once and then used for both file1.dat and the tally, which must stand
    // for the same records.
    const std::vector<std::string> recorded = tally_testing::recorded_names(input.names);
    write_work_file(*state, "file1.dat", name_records(recorded));
    if (path == Path::with_tally) {
      for (const std::string& name : recorded) state->name_tally.add(name);
    }
  }

  Outcome outcome;
  try {
    // A run from file3.dat skips the counting, so here only the thinning differs between the
    // paths, and the tally is not filled.
    if (from_counts) {
      recount_list(*state);
      if (path == Path::literal) {
        literal::thin_to_limit(*state);
      } else {
        thin_to_limit(*state);
      }
      rank_list(*state);
    } else if (path == Path::literal) {
      literal::tally_and_rank(*state);
    } else if (path == Path::from_file) {
      one_pass::tally_and_rank(*state);
    } else {
      tally_and_rank(*state);
    }
  } catch (const Failure& failure) {
    outcome.failure = failure.what();
  }
  // A failure can leave a channel open, as the ranking does when the list is too long, so
  // everything is closed before the files are read.
  state->files.close_all();

  for (int i = 0; i < 5; ++i)
    outcome.files[i] = file_bytes("file" + std::to_string(i + 1) + ".dat");
  outcome.listed_count = state->list.listed_count;
  outcome.thin_threshold = state->list.thin_threshold;
  // Row 0 and the rows no name reached are taken too, so a stray write to one of them shows.
  for (const RankEntry& row : state->ranking.ranking_table) {
    outcome.ranking.push_back(std::string(row.name.text()) + "|" + bits(row.count));
  }
  for (const BulletinEntry& row : state->ranking.top_60) {
    outcome.top_60.push_back(std::string(row.name.text()) + "|" +
                             std::string(row.count_text.text()));
  }
  outcome.screen = screen_model(state->screen);
  return outcome;
}

void expect_same(const Outcome& expected, const Outcome& got) {
  EXPECT_EQ(expected.failure, got.failure);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(expected.files[i], got.files[i]) << "file" << i + 1 << ".dat";
  EXPECT_EQ(bits(expected.listed_count), bits(got.listed_count)) << "listed_count";
  EXPECT_EQ(bits(expected.thin_threshold), bits(got.thin_threshold)) << "thin_threshold";
  EXPECT_EQ(expected.ranking, got.ranking);
  EXPECT_EQ(expected.top_60, got.top_60);
  // Compared as a truth value so that a mismatch does not print the whole screen model, which is
  // full of raw bytes.
  EXPECT_TRUE(expected.screen == got.screen) << "the screens differ";
}

// --- Generated inputs. ---

class Generator {
 public:
  // Every draw comes from this one engine, so a draw added or moved changes what follows it for
  // the same seed. The standard does not fix the distributions' algorithms, so another library may
  // make other inputs.
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Both ends are included, and low must not exceed high.
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    // The vector must not be empty, or the range would be 0 to -1. The result refers into the
    // vector and lives no longer than it does.
    return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
  }

  // A name: mostly letters, digits and dots, with the odd byte the item
  // reader treats specially (a quote, 0x00, CR, LF, comma, blank) or the
  // recording changes ("@", "?" for the name that two "@" become).
  std::string name(double quote, double nul, double other) {
    static const std::string plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    // The length is given explicitly and must match the ten characters. "@" stands twice, so it is
    // drawn twice as often as the others and pairs of it turn up more.
    static const std::string special = std::string("\r\n, \t\xFF\xB3@@?", 10);
    // Each later draw that succeeds replaces the length before it. The ranges reach past the 12
    // characters a ranking row keeps and the 16 bytes the tally holds in a key, and include the
    // empty name.
    int length = between(1, 12);
    if (chance(0.15)) length = between(13, 30);
    if (chance(0.03)) length = between(40, 70);
    if (chance(0.02)) length = 0;
    std::string text;
    for (int i = 0; i < length; ++i) {
      // The chances are tried in turn, so `nul` applies only where no quote was drawn, and `other`
      // only where neither was.
      if (chance(quote)) {
        text += '"';
      } else if (chance(nul)) {
        text += '\0';
      } else if (chance(other)) {
        text += special[static_cast<std::size_t>(between(0, static_cast<int>(special.size()) - 1))];
      } else {
        text += plain[static_cast<std::size_t>(between(0, static_cast<int>(plain.size()) - 1))];
      }
    }
    return text;
  }

  // A name close to one already listed: another letter case, a trailing
  // blank, a 0x00 byte inside, the same first 12 characters.
  std::string variant(const std::string& of) {
    std::string text = of;
    switch (between(0, 3)) {
      case 0:
        for (char& c : text) {
          if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
          } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
          }
        }
        break;
      case 1:
        text += ' ';
        break;
      case 2:
        text.insert(text.size() / 2, 1, '\0');
        break;
      default:
        // Cutting first keeps 12 minus the size from going below zero. "AB" becomes
        // "ABXXXXXXXXXX.ZIP" or the same with ".ARJ": 16 bytes, the tally's longest short name,
        // and alike in the 12 characters the ranking keeps.
        text = text.substr(0, 12);
        text.append(12 - text.size(), 'X');
        text += between(0, 1) ? ".ZIP" : ".ARJ";
        break;
    }
    return text;
  }

  // `distinct` names, some of them variants of others unless `unique`, and
  // `quoted` of them with a double quote or two put in; each recorded as
  // many times as `count` says, in random order.
  template <class Count>
  std::vector<std::string> downloads(int distinct, int quoted, double nul, double other,
                                     bool unique, Count count) {
    std::vector<std::string> pool;
    std::vector<std::string> read_back;
    while (static_cast<int>(pool.size()) < distinct) {
      // Drawn without quotes, which are put in further down, so that `quoted` alone decides how
      // many names can have one.
      std::string n =
          !unique && !pool.empty() && chance(0.1) ? variant(pick(pool)) : name(0, nul, other);
      if (unique) {
        // Names are compared without their 0x00 bytes, as the reader drops them: "A<NUL>B" after
        // "AB" would not be a new name, so another is drawn instead.
        std::string back;
        for (char c : n) {
          if (c != '\0') back += c;
        }
        if (std::find(read_back.begin(), read_back.end(), back) != read_back.end()) continue;
        read_back.push_back(back);
      }
      pool.push_back(n);
    }
    for (int q = 0; q < quoted; ++q) {
      // The same name can be picked twice, so `quoted` is the most names that get a quote, not the
      // exact number. The position may be the very end, which also makes an empty name work.
      std::string& n = pool[static_cast<std::size_t>(between(0, distinct - 1))];
      for (int k = between(1, 2); k > 0; --k) {
        n.insert(static_cast<std::size_t>(between(0, static_cast<int>(n.size()))), 1, '"');
      }
    }
    std::vector<std::string> names;
    for (const std::string& n : pool) {
      // `count` is asked once for each name, in the loop's start, not again for each repetition.
      for (int k = count(*this); k > 0; --k) names.push_back(n);
    }
    std::shuffle(names.begin(), names.end(), rng_);
    return names;
  }

  // Record bytes as a writer that knows nothing of the reader could leave
  // them: quoted and unquoted items, stray commas and quotes, blanks.
  std::string raw_records(int records, bool with_numbers) {
    std::string bytes;
    for (int r = 0; r < records; ++r) {
      if (chance(0.8)) {
        bytes += '"' + name(0.05, 0.02, 0.08) + '"';
      } else {
        bytes += name(0.1, 0.0, 0.1);
      }
      if (with_numbers) {
        bytes += ',';
        // The temporary vector lasts until the end of this statement, long enough for the picked
        // text to be appended.
        bytes += pick(std::vector<std::string>{"1", "2", "3", "5", " 7 ", "1.5", "-3", "12abc", "0",
                                               "100000", "1E+07", "1.677722E+07", "9999999"});
      }
      // About one record in twenty lacks its CR LF; a comma there runs it into the next record, so
      // names and numbers can fall out of step.
      bytes += chance(0.95) ? "\r\n" : (chance(0.5) ? "," : "\n");
    }
    if (chance(0.1)) bytes += "  ";
    if (chance(0.03)) bytes.insert(bytes.size() / 2, 1, '\x1A');
    return bytes;
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

// Must equal the number of cases in generate(), the default included: a case numbered beyond it
// would not be reached.
constexpr int kKinds = 10;

// Depends on the seed alone, which matters because each seed is generated twice, once for the
// test's name and once for its run. The last digit of the seed chooses the kind.
Input generate(unsigned seed) {
  Generator g(seed);
  Input in;
  const int kind = static_cast<int>(seed % kKinds);
  auto small = [](Generator& r) { return r.between(1, 3); };
  switch (kind) {
    case 0:
      in.label = "a few names full of bytes the reader treats specially";
      in.names = g.downloads(g.between(1, 15), g.between(0, 4), 0.05, 0.1, false,
                             [](Generator& r) { return r.between(1, 6); });
      break;
    case 1:
      in.label = "about 60 names, case variants, no quotes";
      in.names = g.downloads(g.between(55, 65), 0, 0.02, 0.02, false,
                             [](Generator& r) { return r.between(1, 5); });
      break;
    case 2:
      in.label = "about 200 names, 200 and 201 on either side";
      // Unique, because a variant that reads back as a name already drawn would pull the number of
      // names away from the limit of 200.
      in.names = g.downloads(g.between(198, 203), g.chance(0.25) ? 1 : 0, 0.01, 0.01, true, small);
      break;
    case 3:
      in.label = "201 names of count 1: thinned to nothing";
      in.names = g.downloads(201, 0, 0.01, 0.01, true, [](Generator&) { return 1; });
      break;
    case 4: {
      const int least = g.between(2, 15);
      in.label = "over 200 names, all counted at least " + std::to_string(least) + " times";
      in.names = g.downloads(g.between(205, 240), 0, 0.01, 0.01, false,
                             [least](Generator& r) { return r.between(least, least + 8); });
      break;
    }
    case 5:
      in.label = "over 200 names of which a few are counted often";
      in.names = g.downloads(g.between(205, 240), 0, 0.0, 0.01, false, [](Generator& r) {
        return r.chance(0.03) ? r.between(20, 60) : r.between(1, 3);
      });
      break;
    case 6:
      in.label = "over 200 names, one or two with quotes";
      in.names = g.downloads(g.between(205, 230), g.between(1, 2), 0.01, 0.02, false,
                             [](Generator& r) { return r.between(1, 5); });
      break;
    case 7:
      in.label = "file1.dat bytes that no scan writes";
      in.download_list = g.raw_records(g.between(1, 120), false);
      break;
    case 8: {
      in.label = "file3.dat with counts of 100000 and more";
      std::string bytes;
      const int records = g.between(201, 240);
      for (int r = 0; r < records; ++r) {
        // The large values lie around the ranking's steps at 100000 and 10000000 and around 2^24,
        // up to which a float holds every whole number. 99999999 has no float of its own and
        // becomes 100000000.
        const float count =
            g.chance(0.6) ? static_cast<float>(g.pick(std::vector<double>{
                                100000, 123456, 9999999, 10000000, 16777216, 16777215, 99999999}))
                          : static_cast<float>(g.between(1, 6));
        append_field_record(bytes, g.name(g.chance(0.2) ? 0.02 : 0.0, 0.0, 0.01), count);
      }
      in.count_list = bytes;
      break;
    }
    default:
      in.label = "file3.dat bytes that no count writes";
      in.count_list = g.raw_records(g.between(150, 260), true);
      // Starts some runs from a threshold that is not a whole number.
      if (g.chance(0.3)) in.thin_threshold = 0.5f;
      break;
  }
  return in;
}

void expect_fast_as_slow(const Input& input) {
  SCOPED_TRACE(input.label);
  const Outcome expected = run(input, Path::literal);
  if (!input.download_list) {
    SCOPED_TRACE("with the tally");
    expect_same(expected, run(input, Path::with_tally));
  }
  if (!input.count_list) {
    SCOPED_TRACE("from file1.dat alone");
    expect_same(expected, run(input, Path::from_file));
  }
}

class TallyDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(TallyDifferential, FastStagesGiveExactlyWhatTheSlowOnesGive) {
  expect_fast_as_slow(generate(GetParam()));
}

// The seed, then what kind of input it makes.
std::string seed_name(const ::testing::TestParamInfo<unsigned>& info) {
  // The seed keeps the names distinct, as test names must be, though several seeds share a label.
  return "Seed" + std::to_string(info.param) + "_" + testing::test_name(generate(info.param).label);
}

// Eight seeds for each kind: 0 to 79.
INSTANTIATE_TEST_SUITE_P(Seeds, TallyDifferential, ::testing::Range(0u, 8u * kKinds), seed_name);

std::vector<std::string> numbered(int how_many, const std::string& stem) {
  std::vector<std::string> names;
  for (int i = 0; i < how_many; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

TEST(TallyDifferential, NamedInputs) {
  std::vector<Input> inputs;
  inputs.push_back({"the counting example", {"P", "Q", "P", "R", "Q", "P"}, {}, {}});

  // A pass writes the unquoted text x"9 back quoted, and the next pass reads
  // it out of step: the list changes pass after pass before it settles.
  std::string unsettled = "x\"9,9\r\n";
  // Every third name is bare digits, so that a name read out of step can pass for a number; the
  // counts run from 1 to 12 and start over.
  for (int i = 0; i < 230; ++i) {
    std::string name = i % 3 ? "N" : "";
    name += std::to_string(i);
    append_field_record(unsettled, name, static_cast<float>(1 + i % 12));
  }
  inputs.push_back({"a list that reads back out of step", {}, {}, unsettled});

  std::vector<std::string> quoted = numbered(205, "F");
  quoted[50] = "QUOTE\"D.ZIP";
  // Records F0, F5 and so on up to F195 a second time. Index 50 is among them, so the name with
  // the quote is counted twice.
  for (int i = 0; i < 40; ++i) quoted.push_back(quoted[static_cast<std::size_t>(i * 5)]);
  inputs.push_back({"201 names and more, one with a quote", quoted, {}, {}});

  std::vector<std::string> marked = numbered(20, "M");
  // The escape ends before "M", which is no hexadecimal digit; a letter from A to F there would be
  // taken into it.
  marked[3] = "END\x1AMARK";
  inputs.push_back({"a name holding the end-of-data mark", marked, {}, {}});

  inputs.push_back({"file1.dat holding blanks only", {}, std::string("   "), {}});
  // An empty string is still a value, so run() writes an empty file1.dat; `{}` in its place would
  // make it use the names.
  inputs.push_back({"file1.dat empty", {}, std::string(), {}});
  // The data end where the count should follow, so both sides must meet the missing number in the
  // same way.
  inputs.push_back({"file3.dat with only a text item", {}, {}, std::string("\"A\"\r\n")});

  for (const Input& input : inputs) expect_fast_as_slow(input);
}

}  // namespace
}  // namespace quillory
