// What the two bulletin writers share: each replaces the bulletin at its
// configured path and only that one, and each fails on a path that cannot
// take a bulletin, naming the path. One table over both writers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/mono_bulletin.h"
#include "records/failure.h"
#include "testing/bulletin_input.h"
#include "testing/failure_of.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

using testing::BulletinInput;
using testing::golden_input;

struct Writer {
  const char* name;
  PreparedBulletin (*prepare)(BulletinPlace, std::string_view, std::string_view,
                              const grid::TopTable&, std::string_view);
  std::string (*text)(std::string_view, std::string_view, const grid::TopTable&, std::string_view);
  const char* file;        // the bulletin it writes
  const char* other_file;  // the other writer's, which it must leave alone
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

const Writer kWriters[] = {
    {"Mono", prepare_mono_bulletin, mono_bulletin_text, "bulletin.mon", "bulletin.ans"},
    {"Ansi", prepare_ansi_bulletin, ansi_bulletin_text, "bulletin.ans", "bulletin.mon"},
};

class BulletinWriter : public ::testing::TestWithParam<Writer> {
 protected:
  std::string text_of(const BulletinInput& input) const {
    return GetParam().text(input.bbs_name, input.since_date, input.top_60, input.sysop_name);
  }
  void write(const std::string& path, const BulletinInput& input) const {
    testing::write_bulletin(GetParam().prepare, path, input);
  }
};

TEST_P(BulletinWriter, WriteReplacesALongerBulletinAtTheConfiguredPath) {
  testing::TempDir dir;
  const BulletinInput input = golden_input();
  const std::string path = dir.make(GetParam().file, std::string(10000, 'x'));

  write(path, input);

  EXPECT_EQ(dir.bytes_of(GetParam().file), text_of(input));
  EXPECT_FALSE(dir.exists(GetParam().other_file));
}

TEST_P(BulletinWriter, WriteToABadPathFailsNamingThePath) {
  struct Case {
    const char* name;
    std::string bulletin;  // below the scratch directory
    platform::ErrorKind kind;
  };
  const Case cases[] = {
      {"a missing directory", std::string("missing/") + GetParam().file,
       platform::ErrorKind::not_found},
      {"a directory", "", platform::ErrorKind::is_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.path(c.bulletin);
    const Failure failure = testing::failure_of([&] { write(path, BulletinInput{}); });
    EXPECT_EQ(failure.path(), path);
    EXPECT_TRUE(failure.error().is(c.kind)) << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(BothWriters, BulletinWriter, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillory
