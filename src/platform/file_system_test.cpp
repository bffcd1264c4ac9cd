#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/error.h"
#include "testing/temp_dir.h"

namespace quillory::platform {
namespace {

using testing::TempDir;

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
  std::filesystem::create_symlink("one", dir.path("soft"));
  FileInfo a, b, hard, soft;
  ASSERT_FALSE(path_info(one, a));
  ASSERT_FALSE(path_info(two, b));
  ASSERT_FALSE(path_info(dir.path("hard"), hard));
  ASSERT_FALSE(path_info(dir.path("soft"), soft));
  EXPECT_EQ(a.identity, hard.identity);
  EXPECT_EQ(a.identity, soft.identity);
  EXPECT_FALSE(a.identity == b.identity);

  FileHandle open;
  ASSERT_FALSE(open_file(dir.path("soft"), OpenFor::reading, open));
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
      {"missing file for rewriting", dir.path("missing"), OpenFor::rewriting,
       ErrorKind::not_found},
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

TEST(PlatformFiles, WriteAllWritesEveryByteAndReplaceFilePutsTheNewFileInPlace) {
  TempDir dir;
  const std::string bytes(200000, 'q');
  {
    FileHandle file;
    ASSERT_FALSE(open_file(dir.path("new"), OpenFor::creating_new, file));
    std::size_t written = 0;
    EXPECT_FALSE(write_all(file.get(), bytes, &written));
    EXPECT_EQ(written, bytes.size());
    EXPECT_FALSE(file.close());
    EXPECT_FALSE(file.is_open());
  }
  dir.make("old", "old");
  ASSERT_FALSE(replace_file(dir.path("new"), dir.path("old")));
  EXPECT_EQ(dir.bytes_of("old"), bytes);
  EXPECT_FALSE(dir.exists("new"));
  EXPECT_FALSE(delete_file(dir.path("old")));
  EXPECT_EQ(delete_file(dir.path("old")).kind(), ErrorKind::not_found);
}

}  // namespace
}  // namespace quillory::platform
