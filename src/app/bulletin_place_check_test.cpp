// What stands at a bulletin's name, as --check reports it and as a run meets
// it: both come from the bulletin's one plan, so the check names the way the
// run goes (renamed over the old file, to a new name, written in place) and
// fails with the very line the run fails with. Where only trying can tell,
// the check says that the run learns it then.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/board.h"
#include "testing/log_text.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kOld = "yesterday's ANSI bulletin\r\n";

bool holds_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

void make_socket(const fs::path& at) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(at.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, at.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  ::close(fd);
}

bool run_tool(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// The way the run goes, as the check's report line says it, and what only
// the run can learn.
std::string directory_line(
    const fs::path& dir, const std::string& way,
    const std::string& learnt = " (whether the disk has room the run learns when it writes)") {
  return "ANSI bulletin directory: \"" + dir.string() + "\", writable: the new ANSI bulletin is " +
         "made there and renamed " + way + learnt;
}

struct PlaceCase {
  const char* name;
  std::string ansi_path;
  std::function<void(const fs::path&)> make;
  // A line of the check's report (its directory's path, where one is
  // named, relative to the board); empty: none asked for.
  std::function<std::string(const fs::path&)> check_line;
  std::string err;          // the run's failure line; empty: it completes
  bool check_fails = true;  // the check fails with the run's line (when the run fails)
  std::function<void(const fs::path&)> after_run = {};  // what the run must leave
  bool unprivileged = false;  // checked and run as the board's less trusted user
};

TEST(BulletinPlaceCheck, CheckAndRunTakeTheSameWayAtEveryShapeOfPlace) {
  const std::string log = testing::kLogoff + testing::download("A.ZIP");
  const auto no_line = [](const fs::path&) { return std::string(); };
  const PlaceCase cases[] = {
      {"a FIFO that nothing reads", "BULLETIN.ANS",
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "BULLETIN.ANS").c_str(), 0644), 0); },
       [](const fs::path&) {
         return std::string(
             "ANSI bulletin: written in place if something reads it when the "
             "run comes (a FIFO); else the run fails there");
       },
       "quillory: the ANSI bulletin \"BULLETIN.ANS\" is a FIFO that nothing reads\n", false},
      {"a socket", "BULLETIN.ANS", [](const fs::path& dir) { make_socket(dir / "BULLETIN.ANS"); },
       no_line, "quillory: cannot open \"BULLETIN.ANS\" for writing: No such device or address\n"},
      {"a hard link", "BULLETIN.ANS",
       [](const fs::path& dir) {
         write_file(dir / "BULLETIN.ANS", kOld);
         fs::create_hard_link(dir / "BULLETIN.ANS", dir / "OTHER.ANS");
       },
       [](const fs::path& dir) { return directory_line(dir, "over the old one"); }, "", true,
       [](const fs::path& dir) {
         EXPECT_NE(read_file(dir / "BULLETIN.ANS"), kOld);
         EXPECT_EQ(read_file(dir / "OTHER.ANS"), kOld);
       }},
      {"a link of the user's own", "BULLETIN.ANS",
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         write_file(dir / "real" / "B.ANS", kOld);
         fs::create_symlink("real/B.ANS", dir / "BULLETIN.ANS");
       },
       [](const fs::path& dir) { return directory_line(dir / "real", "over the old one"); }, "",
       true,
       [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "BULLETIN.ANS"));
         EXPECT_NE(read_file(dir / "real" / "B.ANS"), kOld);
       }},
      {"nothing yet", "BULLETIN.ANS", [](const fs::path&) {},
       [](const fs::path& dir) { return directory_line(dir, "to its name"); }, "", true,
       [](const fs::path& dir) { EXPECT_TRUE(fs::is_regular_file(dir / "BULLETIN.ANS")); }},
      {"a directory", "BULLETIN.ANS",
       [](const fs::path& dir) { fs::create_directory(dir / "BULLETIN.ANS"); }, no_line,
       "quillory: cannot open \"BULLETIN.ANS\" for writing: Is a directory\n"},
      // No link is there, so none is named.
      {"a path ending in a slash that names a directory", "pub/",
       [](const fs::path& dir) { fs::create_directory(dir / "pub"); }, no_line,
       "quillory: cannot open \"pub/\" for writing: Is a directory\n"},
      {"a dangling link into a missing directory", "BULLETIN.ANS",
       [](const fs::path& dir) { fs::create_symlink("gone/B.ANS", dir / "BULLETIN.ANS"); }, no_line,
       "quillory: cannot create \"BULLETIN.ANS\": No such file or directory\n"},
      {"a directory that cannot be written",
       "pub/BULLETIN.ANS",
       [](const fs::path& dir) {
         fs::create_directory(dir / "pub");
         write_file(dir / "pub" / "BULLETIN.ANS", kOld);
         fs::permissions(dir / "pub" / "BULLETIN.ANS", fs::perms::all);
         fs::permissions(dir / "pub", fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
       },
       no_line,
       "quillory: cannot create \"pub/BULLETIN.ANS\": Permission denied (temporary file in "
       "\"pub/\")\n",
       true,
       {},
       true},
      {"a bulletin another user may not write",
       "BULLETIN.ANS",
       [](const fs::path& dir) {
         write_file(dir / "BULLETIN.ANS", kOld);
         fs::permissions(dir / "BULLETIN.ANS", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
       },
       no_line,
       "quillory: cannot open \"BULLETIN.ANS\" for writing: Permission denied\n",
       true,
       {},
       true},
      // The work files, made before the bulletins, fail first.
      {"a read-only board",
       "BULLETIN.ANS",
       [](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
       },
       no_line,
       "quillory: cannot create \"file1.dat\": Permission denied\n",
       true,
       {},
       true},
      // Only the rename tells whether a sticky directory lets another
      // user's file be replaced.
      {"another user's bulletin in a sticky directory", "pub/BULLETIN.ANS",
       [](const fs::path& dir) {
         fs::create_directory(dir / "pub");
         fs::permissions(dir / "pub", fs::perms::all | fs::perms::sticky_bit);
         write_file(dir / "pub" / "BULLETIN.ANS", kOld);
         fs::permissions(dir / "pub" / "BULLETIN.ANS", fs::perms::all);
       },
       [](const fs::path& dir) {
         return directory_line(dir / "pub", "over the old one",
                               " (the directory is sticky: whether the rename is let through, "
                               "and whether the disk has room, the run learns when it tries)");
       },
       "quillory: cannot replace \"pub/BULLETIN.ANS\": Operation not permitted\n", false,
       [](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "pub" / "BULLETIN.ANS"), kOld);
         EXPECT_EQ(testing::directory_entries(dir / "pub"),
                   std::vector<std::string>{"BULLETIN.ANS"});
       },
       true},
  };
  const bool root = ::geteuid() == 0;
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unprivileged && !root) continue;  // the board's user is this one
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    write_file(dir / "quillory.cfg",
               testing::configuration_text("Night Owl BBS", "Sam Sysop", "ACTIVITY.LOG",
                                           c.ansi_path, "BULLETIN.TXT"));
    write_file(dir / "ACTIVITY.LOG", log);
    c.make(dir.path());
    const bool unprivileged = c.unprivileged;
    // A run that waited on a FIFO would hold the test: it is ended.
    const auto in_child = [unprivileged] {
      ::alarm(20);
      if (unprivileged && !testing::drop_to_nobody()) ::_exit(125);
    };
    const ProgramResult check = testing::run_program_with(dir.path(), {"--check"}, in_child);
    const std::string line = c.check_line(fs::canonical(dir.path()));
    if (!line.empty()) {
      EXPECT_TRUE(holds_line(check.out, line)) << check.out;
    }

    const ProgramResult run = testing::run_program_with(dir.path(), {"-q"}, in_child);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    if (c.err.empty() || c.check_fails) {
      EXPECT_EQ(check.err, run.err);
      EXPECT_EQ(check.status, run.status);
    } else {
      EXPECT_EQ(check.err, "");
      EXPECT_EQ(check.status, 0);
    }
    if (c.after_run) c.after_run(dir.path());
  }
}

TEST(BulletinPlaceCheck, ImmutableBulletinFailsTheCheckAsTheRun) {
  TempDir dir;
  write_file(dir / "quillory.cfg",
             testing::configuration_text("Night Owl BBS", "Sam Sysop", "ACTIVITY.LOG",
                                         "BULLETIN.ANS", "BULLETIN.TXT"));
  write_file(dir / "ACTIVITY.LOG", testing::kLogoff + testing::download("A.ZIP"));
  write_file(dir / "BULLETIN.ANS", kOld);
  const std::string bulletin = (dir / "BULLETIN.ANS").string();
  if (!run_tool("chattr +i '" + bulletin + "'")) {
    GTEST_SKIP() << "no immutable files here (or no chattr, or no privilege for it)";
  }
  const ProgramResult check = testing::run_program_with(dir.path(), {"--check"});
  const ProgramResult run = testing::run_program_with(dir.path(), {"-q"});
  (void)run_tool("chattr -i '" + bulletin + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quillory: cannot open \"BULLETIN.ANS\" for writing: Operation not permitted\n");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, run.err);
  EXPECT_EQ(read_file(dir / "BULLETIN.ANS"), kOld);
}

// A FIFO or a device at quillory.cfg's name is refused unread: a FIFO that
// nothing writes would hold the run and, with its lock, every later night.
TEST(BulletinPlaceCheck, ConfigurationThatIsNoFileFailsUnread) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string err;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "quillory: cannot read \"quillory.cfg\": it is a FIFO, not a file\n"},
      {"a link to a device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "quillory: cannot read \"quillory.cfg\": it is a device, not a file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "ACTIVITY.LOG", testing::kLogoff + testing::download("A.ZIP"));
    c.make(dir / "quillory.cfg");
    for (const char* option : {"-q", "--check"}) {
      SCOPED_TRACE(option);
      const ProgramResult result =
          testing::run_program_with(dir.path(), {option}, [] { ::alarm(20); });
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.err);
    }
  }
}

}  // namespace
}  // namespace quillory

#else

#include "testing/posix_only.h"

POSIX_ONLY_TEST(BulletinPlaceCheck, CheckAndRunTakeTheSameWayAtEveryShapeOfPlace,
                "FIFOs, sockets, links, permission bits and other users")
POSIX_ONLY_TEST(BulletinPlaceCheck, ImmutableBulletinFailsTheCheckAsTheRun, "chattr")
POSIX_ONLY_TEST(BulletinPlaceCheck, ConfigurationThatIsNoFileFailsUnread, "FIFOs and devices")

#endif
