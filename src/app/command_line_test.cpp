// The command line of the real program: the help, the version, wrong
// arguments, the directory option and the quiet run, each as the board's
// directory sees it afterwards.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::Reason;
using testing::reason_text;
using testing::run_program;
using testing::run_program_with;
using testing::TempDir;
using testing::write_file;

// Every entry of a directory and the directory itself, by path: what kind
// it is, its bytes, and its modification and status-change times to the
// nanosecond (on Windows its modification time, to the system's 100 ns).
std::map<std::string, std::string> stamped_tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
#ifdef _WIN32
  auto add = [&](const fs::path& path) {
    std::string entry = fs::is_directory(path) ? "<directory>" : read_file(path);
    entry += " @" + std::to_string(fs::last_write_time(path).time_since_epoch().count());
    tree[path.lexically_relative(root).string()] = entry;
  };
#else
  auto add = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      ADD_FAILURE() << "cannot stat " << path;
      return;
    }
    std::string entry = S_ISDIR(info.st_mode) ? "<directory>" : read_file(path);
    for (const timespec& t : {info.st_mtim, info.st_ctim}) {
      entry += " @" + std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    }
    tree[path.lexically_relative(root).string()] = entry;
  };
#endif
  add(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  return tree;
}

// The example board with yesterday's bulletins and an earlier run's work
// files, every time stamp set back a day, so that a file the program
// rewrites, creates or deletes shows at once.
void set_up_lived_in_board(const fs::path& board) {
  testing::copy_example_board(board);
  write_file(board / "BULLETIN.ANS", "yesterday's ANSI bulletin\r\n");
  write_file(board / "BULLETIN.TXT", "yesterday's monochrome bulletin\r\n");
  write_file(board / "file2.dat", "\"OLD.ZIP\"\r\n");
  write_file(board / "file5.dat", "\"OLD.ZIP\",3\r\n");
  const auto yesterday = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : fs::directory_iterator(board)) fs::last_write_time(entry, yesterday);
#ifndef _WIN32
  // (Wine cannot set a directory's times; its entries changing still moves
  // them on.)
  fs::last_write_time(board, yesterday);
#endif
}

#ifndef _WIN32
// The help and the version are all a caller asked for: an output that takes
// neither is the command's failure, not a silent success.
TEST(CommandLineTest, HelpOrVersionThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const auto result = testing::run_program_with(dir.path(), {option}, [] {
      const int full = ::open("/dev/full", O_WRONLY);
      if (full < 0 || ::dup2(full, 1) < 0) ::_exit(125);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot write to standard output: No space left on device\n");
  }
}
#else
POSIX_ONLY_TEST(CommandLineTest, HelpOrVersionThatCannotBeWrittenFails, "/dev/full")
#endif

const std::string kSeeHelp = "; see \"quillory --help\"\n";

TEST(CommandLineTest, HelpVersionAndWrongArgumentsLeaveTheBoardUntouched) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::string version =
      "quillory " + testing::version() + "\nCopyright (c) 2026 The Quillory Authors, MIT License\n";
#ifdef _WIN32
  const std::string empty_name_reason = testing::system_reason(ERROR_INVALID_NAME);
#else
  const std::string empty_name_reason = reason_text(Reason::no_such_directory);
#endif
  // The help names the manual where the system's package keeps it.
  const std::string usage = usage_text(platform::command_line_rules().manual);
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"-q", "--help"}, 0, usage, ""},
      {{"-C", "nowhere", "-h"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      {{"--vers"}, 0, version, ""},
      {{"-V"}, 2, "", "quillory: unknown option \"-V\"" + kSeeHelp},
#ifndef _WIN32
      // Windows' own way of asking for the help (see windows_run_test.cpp).
      {{"/?"}, 2, "", "quillory: unexpected argument \"/?\"" + kSeeHelp},
#endif
      {{"-qx"}, 2, "", "quillory: unknown option \"-x\"" + kSeeHelp},
      {{"--quite"}, 2, "", "quillory: unknown option \"--quite\"" + kSeeHelp},
      {{"BULLETIN.TXT"}, 2, "", "quillory: unexpected argument \"BULLETIN.TXT\"" + kSeeHelp},
      {{"-q", "--", "-C"}, 2, "", "quillory: unexpected argument \"-C\"" + kSeeHelp},
      {{"-C"}, 2, "", "quillory: option \"-C\" needs a directory" + kSeeHelp},
      {{"--help=me"}, 2, "", "quillory: option \"--help\" takes no value" + kSeeHelp},
      // A directory that cannot be changed to is a run's failure.
      // As every failure line of a run with -C, it names the board directory.
      {{"-C", "/srv/no/such/bbs"},
       1,
       "",
       "quillory: /srv/no/such/bbs: cannot change to directory \"/srv/no/such/bbs\": " +
           reason_text(Reason::no_such_directory) + "\n"},
      {{"-qC", ""},
       1,
       "",
       "quillory: cannot change to directory \"\": " + empty_name_reason + "\n"},
      {{"--directory=quillory.cfg"},
       1,
       "",
       "quillory: quillory.cfg: cannot change to directory \"quillory.cfg\": " +
           reason_text(Reason::not_a_directory) + "\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    TempDir board;
    set_up_lived_in_board(board.path());
    const auto before = stamped_tree(board.path());
    const auto result = run_program_with(board.path(), c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(stamped_tree(board.path()), before);
  }
}

TEST(CommandLineTest, FailureLinesNameTheBoardDirectoryWithItsControlBytesEscaped) {
  // A cron mail of several boards tells which one failed; a directory's
  // name never reaches the terminal or the mail raw. Usage lines (exit 2)
  // name no directory.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::string missing_cfg = std::string("cannot open \"quillory.cfg\" for reading: ") +
                                  reason_text(Reason::no_such_file) + "\n";
  const std::string separator(1, platform::path_separator());
  const Case cases[] = {
      {{"-C", "board", "-C", "inner"}, 1, "quillory: board" + separator + "inner: " + missing_cfg},
      {{"-C", "board", "extra"},
       2,
       "quillory: unexpected argument \"extra\"; see \"quillory --help\"\n"},
#ifndef _WIN32
      // Windows' names cannot hold control bytes.
      {{"-C", "bo\x1b[2Jard"}, 1, "quillory: bo\\x1B[2Jard: " + missing_cfg},
      {{"-C", "bo\x1b[2Jard", "-C", "in\xc2\x9bner"},
       1,
       "quillory: bo\\x1B[2Jard/in\\u009Bner: " + missing_cfg},
      {{"-qC", "no\x1b]0;X\x07such"},
       1,
       "quillory: no\\x1B]0;X\\x07such: cannot change to directory \"no\\x1B]0;X\\x07such\": " +
           reason_text(Reason::no_such_directory) + "\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir root;
    fs::create_directories(root / "board" / "inner");
#ifndef _WIN32
    fs::create_directories(root / "bo\x1b[2Jard" / "in\xc2\x9bner");
#endif
    const auto result = run_program_with(root.path(), c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CommandLineTest, UsageStartsWithTheCommandsForm) {
  TempDir dir;
  const auto result = run_program_with(dir.path(), {"--help"});
  EXPECT_TRUE(result.out.starts_with("Usage: quillory [-q] [-n] [-C DIR]\n")) << result.out;
}

TEST(CommandLineTest, DirectoryOptionRunsTheBoardThereAsARunInsideItWould) {
  // The reference: a run started in the board's directory.
  TempDir reference;
  set_up_lived_in_board(reference.path());
  const auto expected = run_program(reference.path());
  ASSERT_EQ(expected.status, 0) << expected.err;
  const auto expected_files = testing::directory_entries(reference.path());

  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-C", "board"},
                                             {"--directory=board"},
                                             {"--dir", "board"},
                                             {"-C", "..", "-C", "bbs/board"},
                                             {"-Cboard/"}}) {
    std::string shown;
    for (const std::string& a : arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    // Started elsewhere, beside a configuration of its own that must not be
    // the one read.
    TempDir root;
    fs::create_directories(root / "bbs" / "board");
    set_up_lived_in_board(root / "bbs" / "board");
    write_file(root / "bbs" / "quillory.cfg", "not\r\nthis\r\none\r\n");
    const auto result = run_program_with(root / "bbs", arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected.out);
    const fs::path board = root / "bbs" / "board";
    EXPECT_EQ(testing::directory_entries(board), expected_files);
    for (const char* name : {"BULLETIN.ANS", "BULLETIN.TXT"}) {
      EXPECT_EQ(read_file(board / name), read_file(reference / name)) << name;
    }
    EXPECT_EQ(testing::directory_entries(root / "bbs"),
              (std::vector<std::string>{"board", "quillory.cfg"}));
  }
}

TEST(CommandLineTest, QuietRunWritesNothingOnStandardOutputButStillItsFailures) {
  TempDir reference;
  testing::copy_example_board(reference.path());
  ASSERT_EQ(run_program(reference.path()).status, 0);

  TempDir board;
  testing::copy_example_board(board.path());
  const auto quiet = run_program_with(board.path(), {"-q"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  for (const char* name : {"BULLETIN.ANS", "BULLETIN.TXT"}) {
    EXPECT_EQ(read_file(board / name), read_file(reference / name)) << name;
  }

  TempDir empty;
  const auto failed = run_program_with(empty.path(), {"--quiet"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "quillory: cannot open \"quillory.cfg\" for reading: " +
                            reason_text(Reason::no_such_file) + "\n");
}

#ifndef _WIN32
TEST(CommandLineTest, QuietRunOnATerminalDrawsNothing) {
  using testing::run_on_terminal;
  TempDir board;
  testing::copy_example_board(board.path());
  {
    SCOPED_TRACE("complete run");
    const auto [status, bytes] = run_on_terminal(board.path(), {"-q"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes, "");
    EXPECT_TRUE(fs::exists(board / "BULLETIN.ANS"));
  }
  {
    // The failure's line alone: no screen, no cursor moved below it. The
    // terminal turns its LF into CR LF.
    SCOPED_TRACE("failure");
    fs::remove(board / "ACTIVITY.LOG");
    const auto [status, bytes] = run_on_terminal(board.path(), {"-q"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(bytes,
              "quillory: cannot open \"ACTIVITY.LOG\" for reading: No such file or directory\r\n");
  }
}
#else
POSIX_ONLY_TEST(CommandLineTest, QuietRunOnATerminalDrawsNothing, "a pseudo-terminal")
#endif

}  // namespace
}  // namespace quillory
