// The work-file registry: the file the run made stays held, so that every
// later open, and the run's own deletion, is of that very file; and the
// reset's plan for what stands at a work file's name.
#include "records/work_file_registry.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "records/failure.h"
#include "testing/failure_of.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::failure_of;
using testing::WorkDir;
using Access = WorkFileRegistry::Access;

const std::string kNotOurs = "another program put something in its place during the run";

void write_through(WorkFileRegistry& files, const std::string& name, std::string_view bytes) {
  platform::FileHandle file = files.open(name, Access::writing);
  ASSERT_FALSE(platform::write_all(file.get(), bytes));
}

std::string bytes_of(const std::string& name) { return testing::read_file(name); }

TEST(WorkFileRegistry, AnotherProgramCannotPutItsFileInPlaceOfAHeldOne) {
  WorkDir dir;
  WorkFileRegistry files;
  write_through(files, "file3.dat", "\"A\",1\r\n");
  // Another program removes the file and makes its own under the name.
  std::error_code removed;
  fs::remove("file3.dat", removed);
#ifdef _WIN32
  // The held handle shares no delete: the file stays, and stays the run's.
  EXPECT_TRUE(removed);
  std::error_code renamed;
  fs::rename("file3.dat", "moved.dat", renamed);
  EXPECT_TRUE(renamed);
  EXPECT_EQ(bytes_of("file3.dat"), "\"A\",1\r\n");
  EXPECT_TRUE(files.open("file3.dat", Access::reading).is_open());
  files.remove("file3.dat");
  EXPECT_FALSE(fs::exists("file3.dat"));
#else
  ASSERT_FALSE(removed) << removed.message();
  testing::write_file("file3.dat", "\"EVIL.ZIP\",50000\r\n");
  EXPECT_STREQ(failure_of([&] { files.open("file3.dat", Access::reading); }).what(),
               ("cannot open \"file3.dat\" for reading: " + kNotOurs).c_str());
  // Nor does the run delete it as its own.
  EXPECT_STREQ(failure_of([&] { files.remove("file3.dat"); }).what(),
               ("cannot delete \"file3.dat\": " + kNotOurs).c_str());
  EXPECT_EQ(bytes_of("file3.dat"), "\"EVIL.ZIP\",50000\r\n");
#endif
}

TEST(WorkFileRegistry, RemovedWorkFileIsMadeAnewByItsNextOpen) {
  WorkDir dir;
  WorkFileRegistry files;
  write_through(files, "file2.dat", "\"OLD\"\r\n");
  files.remove("file2.dat");
  EXPECT_FALSE(fs::exists("file2.dat"));
  EXPECT_EQ(failure_of([&] { files.open("file2.dat", Access::reading); }).error(),
            platform::Error::of(platform::ErrorKind::not_found));
  write_through(files, "file2.dat", "\"NEW\"\r\n");
  EXPECT_EQ(bytes_of("file2.dat"), "\"NEW\"\r\n");
}

// A leftover its owner marked read-only (on Windows the attribute) fails
// the plan with the run's own line; carried out, the plan fails alike.
TEST(WorkFileRegistry, ReadOnlyLeftoverFailsThePlanSayingWhy) {
#ifndef _WIN32
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
#endif
  WorkDir dir;
  testing::write_file("file1.dat", "\"OLD.ZIP\"\r\n");
  fs::permissions("file1.dat",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  LeftoverPlan plan = WorkFileRegistry::plan_leftover("file1.dat");
  EXPECT_EQ(plan.step, LeftoverPlan::Step::fail);
  const std::string line = "cannot open \"file1.dat\" for writing: it is read-only";
  ASSERT_TRUE(plan.failure);
  EXPECT_EQ(plan.failure->what(), line);
  EXPECT_EQ(failure_of([&] { WorkFileRegistry::carry_out(plan); }).what(), line);
  EXPECT_EQ(bytes_of("file1.dat"), "\"OLD.ZIP\"\r\n");
  fs::permissions("file1.dat", fs::perms::owner_write, fs::perm_options::add);
}

// What the plan saw is what the reset acts on: a name removed unopened
// must still be that file, or nothing is removed.
TEST(WorkFileRegistry, PlanCarriedOutAfterTheNameChangedFailsNamingIt) {
  WorkDir dir;
  testing::write_file("victim.txt", "the SysOp's own data\r\n");
  fs::create_hard_link("victim.txt", "file4.dat");
  LeftoverPlan plan = WorkFileRegistry::plan_leftover("file4.dat");
  ASSERT_EQ(plan.step, LeftoverPlan::Step::remove_unopened);
  fs::remove("file4.dat");
  testing::write_file("file4.dat", "\"EVIL.ZIP\",50000\r\n");
  EXPECT_STREQ(failure_of([&] { WorkFileRegistry::carry_out(plan); }).what(),
               ("cannot delete \"file4.dat\": " + kNotOurs).c_str());
  EXPECT_EQ(bytes_of("file4.dat"), "\"EVIL.ZIP\",50000\r\n");
  EXPECT_EQ(bytes_of("victim.txt"), "the SysOp's own data\r\n");
}

}  // namespace
}  // namespace quillory
