#include "platform/file_system.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_place.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace quillory::platform {
namespace {

using testing::TempDir;
using testing::WorkDir;

TEST(PlatformError, EveryNamedKindComesBackFromItsSystemCode) {
  for (const ErrorKind kind :
       {ErrorKind::not_found, ErrorKind::already_exists, ErrorKind::is_directory,
        ErrorKind::permission_denied, ErrorKind::no_space, ErrorKind::too_large,
        ErrorKind::too_many_links, ErrorKind::input_output}) {
    const Error error = Error::of(kind);
    EXPECT_TRUE(error);
    EXPECT_EQ(error.kind(), kind);
    EXPECT_FALSE(error_text(error).empty());
  }
  EXPECT_FALSE(Error::of(ErrorKind::none));
  EXPECT_EQ(error_text(Error()), "");
}

TEST(PlatformFiles, IdentityIsTheSameThroughEveryNameOfAFileAndDiffersBetweenFiles) {
  TempDir dir;
  const std::string one = dir.make("one", "1");
  const std::string two = dir.make("two", "2");
  std::filesystem::create_hard_link(one, dir.path("hard"));
#ifdef _WIN32
  // Wine cannot make symbolic links; the second name is a hard link.
  const std::string soft = dir.path("hard");
#else
  std::filesystem::create_symlink("one", dir.path("soft"));
  const std::string soft = dir.path("soft");
#endif
  FileInfo a, b, hard, soft_info;
  ASSERT_FALSE(path_info(one, a));
  ASSERT_FALSE(path_info(two, b));
  ASSERT_FALSE(path_info(dir.path("hard"), hard));
  ASSERT_FALSE(path_info(soft, soft_info));
  EXPECT_EQ(a.identity, hard.identity);
  EXPECT_EQ(a.identity, soft_info.identity);
  EXPECT_FALSE(a.identity == b.identity);

  FileHandle open;
  ASSERT_FALSE(open_file(soft, OpenFor::reading, open));
  FileInfo of_open;
  ASSERT_FALSE(file_info(open.get(), of_open));
  EXPECT_EQ(of_open.identity, a.identity);
  EXPECT_EQ(of_open.kind, FileKind::regular);
  EXPECT_EQ(of_open.size, 1u);
}

TEST(PlatformFiles, OpeningFailsWithTheReasonsTheProgramActsOn) {
  TempDir dir;
  dir.make("there", "x");
  std::filesystem::create_directory(dir.path("folder"));
  struct Case {
    const char* name;
    std::string path;
    OpenFor purpose;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"missing file for reading", dir.path("missing"), OpenFor::reading, ErrorKind::not_found},
      {"missing file for rewriting", dir.path("missing"), OpenFor::rewriting, ErrorKind::not_found},
      {"directory for reading", dir.path("folder"), OpenFor::reading, ErrorKind::is_directory},
      {"directory for updating", dir.path("folder"), OpenFor::updating, ErrorKind::is_directory},
      {"existing name for a new file", dir.path("there"), OpenFor::creating_new,
       ErrorKind::already_exists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle file;
    EXPECT_EQ(open_file(c.path, c.purpose, file).kind(), c.kind);
    EXPECT_FALSE(file.is_open());
  }
}

#ifndef _WIN32
TEST(PlatformFiles, ResolvingFollowsRelativeLinksToAFileThatNeedNotExist) {
  TempDir dir;
  std::filesystem::create_directory(dir.path("sub"));
  std::filesystem::create_symlink("sub/link", dir.path("first"));
  std::filesystem::create_symlink("target", dir.path("sub/link"));
  ResolvedPath resolved;
  ASSERT_FALSE(resolve_links(dir.path("first"), resolved));
  EXPECT_EQ(resolved.path, dir.path("sub/target"));
  EXPECT_FALSE(resolved.exists);

  dir.make("sub/target", "here");
  ASSERT_FALSE(resolve_links(dir.path("first"), resolved));
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.info.size, 4u);

  std::filesystem::create_symlink("loop", dir.path("loop"));
  EXPECT_EQ(resolve_links(dir.path("loop"), resolved).kind(), ErrorKind::too_many_links);
}
#else
POSIX_ONLY_TEST(PlatformFiles, ResolvingFollowsRelativeLinksToAFileThatNeedNotExist,
                "symbolic links (Wine cannot make them)")
#endif

TEST(PlatformFiles, DirectoryOfAPathEndsAtItsLastSeparator) {
  struct Case {
    std::string_view path;
    std::size_t length;
  };
  const Case cases[] = {
      {"BULLETIN.TXT", 0},
      {"", 0},
      {"bulletins/BULLETIN.TXT", 10},
      {"/srv/bbs/BULLETIN.TXT", 9},
#ifdef _WIN32
      {"bulletins\\BULLETIN.TXT", 10},
      {"C:\\BBS\\BULLETIN.TXT", 7},
      {"C:BULLETIN.TXT", 2},
      {"\\\\server\\share\\BULLETIN.TXT", 15},
      {"C:\\BBS/BULLETIN.TXT", 7},
#else
      {"bulletins\\BULLETIN.TXT", 0},  // a backslash is part of a POSIX name
      {"C:BULLETIN.TXT", 0},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(directory_length(c.path), c.length) << c.path;
}

TEST(PlatformFiles, ReadingAtAnOffsetLeavesThePositionAsItWas) {
  TempDir dir;
  const std::string path = dir.make("file", "0123456789");
  FileHandle file;
  ASSERT_FALSE(open_file(path, OpenFor::updating, file));
  char got[4] = {};
  std::size_t n = 0;
  ASSERT_FALSE(read_some(file.get(), got, 2, n));
  ASSERT_EQ(std::string(got, n), "01");
  ASSERT_FALSE(read_at(file.get(), 6, got, 4, n));
  EXPECT_EQ(std::string(got, n), "6789");
  ASSERT_FALSE(read_some(file.get(), got, 2, n));
  EXPECT_EQ(std::string(got, n), "23");
}

TEST(PlatformError, TextsReadAsPartOfAMessageLine) {
  for (const ErrorKind kind : {ErrorKind::not_found, ErrorKind::is_directory,
                               ErrorKind::permission_denied, ErrorKind::no_space}) {
    const std::string text = error_text(Error::of(kind));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
}

// Staged files take their places whole and together: when the second
// cannot (a directory was put at its name since its place was found) the
// first is put back, and nothing of theirs stays beside them either way.
TEST(PlatformFiles, StagedFilesTakeTheirPlacesTogetherOrNotAtAll) {
  TempDir dir;
  const std::string bytes(200000, 'q');
  dir.make("first", "old first");
  auto find = [&](const char* name, FilePlace& place) {
    ForeignLink refused;
    bool missing_directory = true;
    ASSERT_FALSE(find_place(dir.path(name), place, refused, missing_directory));
    EXPECT_TRUE(refused.path.empty());
    EXPECT_FALSE(missing_directory);
    EXPECT_EQ(place.name(), name);
  };
  auto stage = [&](const FilePlace& place, StagedFile& staged) {
    ASSERT_FALSE(staged.create(place, ".staged-", ".kept-"));
    ASSERT_FALSE(staged.write(bytes));
    ASSERT_FALSE(staged.finish());
  };
  FilePlace first, second;
  find("first", first);
  find("second", second);
  EXPECT_TRUE(first.exists());
  EXPECT_FALSE(second.exists());
  const std::vector<std::string> names = {"first", "second"};

  std::filesystem::create_directory(dir.path("second"));
  {
    StagedFile a, b;
    stage(first, a);
    stage(second, b);
    const CommitFailure failed = commit_together(&a, &b);
    EXPECT_EQ(failed.step, CommitFailure::Step::replace);
    EXPECT_EQ(failed.which, 1);
    EXPECT_FALSE(failed.put_back);
  }
  EXPECT_EQ(dir.bytes_of("first"), "old first");
  EXPECT_EQ(testing::directory_entries(dir.path()), names);

  std::filesystem::remove(dir.path("second"));
  {
    StagedFile a, b;
    stage(first, a);
    stage(second, b);
    EXPECT_EQ(commit_together(&a, &b).step, CommitFailure::Step::none);
  }
  EXPECT_EQ(dir.bytes_of("first"), bytes);
  EXPECT_EQ(dir.bytes_of("second"), bytes);
  EXPECT_EQ(testing::directory_entries(dir.path()), names);
}

// A run's lock on its directory: a second take is refused while the first
// is held (in this process too, as from another) and goes ahead once the
// first is closed. quillory.cfg stays readable meanwhile. Replacing it by a
// rename changes nothing: on POSIX the lock is not on the file, on Windows
// the file cannot be replaced while it is held.
TEST(PlatformFiles, DirectoryLockIsRefusedToASecondTakeUntilTheFirstIsClosed) {
  const WorkDir dir;
  const std::filesystem::path settings = dir.path() / "quillory.cfg";
  testing::write_file(settings, "Board\r\n");
  testing::write_file(dir.path() / "quillory.new", "Other\r\n");
  FileHandle first, second;
  bool taken = false;
  LockHolder holder;
  ASSERT_FALSE(lock_current_directory("quillory.cfg", first, taken, holder));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(first.is_open());
  std::error_code renamed;
  std::filesystem::rename(dir.path() / "quillory.new", settings, renamed);
#ifdef _WIN32
  EXPECT_TRUE(renamed) << "quillory.cfg was replaced while the lock was held";
#else
  EXPECT_FALSE(renamed) << renamed.message();
#endif
  ASSERT_FALSE(lock_current_directory("quillory.cfg", second, taken, holder));
  EXPECT_FALSE(taken);
  EXPECT_FALSE(second.is_open());
  // The holder is this process: Linux names it, Windows names nobody.
#ifdef _WIN32
  EXPECT_TRUE(holder.settings_file);
  EXPECT_EQ(holder.process_id, 0u);
#else
  EXPECT_FALSE(holder.settings_file);
  EXPECT_EQ(holder.process_id, static_cast<std::uint64_t>(::getpid()));
#endif

  FileHandle reader;
  ASSERT_FALSE(open_file("quillory.cfg", OpenFor::reading, reader));
  char got[16] = {};
  std::size_t n = 0;
  ASSERT_FALSE(read_some(reader.get(), got, sizeof got, n));
  EXPECT_EQ(std::string(got, n), renamed ? "Board\r\n" : "Other\r\n");

  ASSERT_FALSE(first.close());
  ASSERT_FALSE(lock_current_directory("quillory.cfg", second, taken, holder));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(second.is_open());
}

// Without a quillory.cfg a run is refused nothing: on POSIX it still holds
// the directory; on Windows there is nothing to hold, and the read of the
// missing file says what is wrong.
TEST(PlatformFiles, DirectoryLockWithoutASettingsFileIsTaken) {
  const WorkDir dir;
  FileHandle lock;
  bool taken = false;
  LockHolder holder;
  ASSERT_FALSE(lock_current_directory("quillory.cfg", lock, taken, holder));
  EXPECT_TRUE(taken);
#ifdef _WIN32
  EXPECT_FALSE(lock.is_open());
#else
  EXPECT_TRUE(lock.is_open());
#endif
}

// While another program holds quillory.cfg open to write it (an editor in
// the middle of saving), Windows refuses the run's open without write
// sharing: the lock counts as taken. On POSIX the lock is the directory's
// and the writer does not matter.
TEST(PlatformFiles, DirectoryLockWhileAnotherProgramWritesTheSettings) {
  const WorkDir dir;
  testing::write_file(dir.path() / "quillory.cfg", "Board\r\n");
  FileHandle writer, lock;
  ASSERT_FALSE(open_file("quillory.cfg", OpenFor::updating, writer));
  bool taken = false;
  LockHolder holder;
  ASSERT_FALSE(lock_current_directory("quillory.cfg", lock, taken, holder));
#ifdef _WIN32
  EXPECT_FALSE(taken);
  EXPECT_TRUE(holder.settings_file);
  EXPECT_FALSE(lock.is_open());
#else
  EXPECT_TRUE(taken);
  EXPECT_TRUE(lock.is_open());
#endif
}

// Two spellings of one place give one absolute path, whether a file is
// there or not; two places give two.
TEST(PlatformFiles, AbsolutePathIsOneForEverySpellingOfAPlace) {
  TempDir dir;
  dir.make("LOG", "log");
  std::filesystem::create_directory(dir.path("sub"));
  const std::string here = dir.path("");
  struct Case {
    std::string a, b;
    bool same;
  };
  std::vector<Case> cases = {
      {here + "/LOG", here + "/sub/../LOG", true},
      {here + "/NEW", here + "/./NEW", true},
      {here + "/sub/NEW/DEEPER", here + "/sub/../sub/NEW/DEEPER", true},
      {here + "/LOG", here + "/NEW", false},
      {here + "/sub/NEW", here + "/NEW", false},
  };
#ifdef _WIN32
  // Backslashes and forward slashes, and letters of either case.
  std::string backslashed = here;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  cases.push_back({here + "/LOG", backslashed + "\\log", true});
  cases.push_back({here + "/NEW.TXT", backslashed + "\\sub\\..\\new.txt", true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " and " + c.b);
    const std::string a = absolute_path(c.a);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a == absolute_path(c.b), c.same) << a << " and " << absolute_path(c.b);
  }
}

}  // namespace
}  // namespace quillory::platform
