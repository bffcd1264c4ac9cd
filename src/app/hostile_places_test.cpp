// The real program with odd files in the board's places, end to end: a
// directory or a symbolic link where a work file goes, bulletin paths that
// are links, devices, directories or lie in missing directories, and a run
// among other directories and with input waiting. Every case checks the exit
// status, the standard-error line and every file of the board's directory
// byte for byte: nothing is written through a link, nothing is lost, and
// yesterday's bulletins survive every failure.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/hostile_board.h"
#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::Board;
using testing::bulletin_text;
using testing::BulletinText;
using testing::cat;
using testing::complete_run_files;
using testing::download;
using testing::expect_tree;
using testing::expected_ansi_bulletin;
using testing::expected_mono_bulletin;
using testing::kLogoff;
using testing::kOldAnsi;
using testing::kOldMono;
using testing::Listed;
using testing::ProgramResult;
using testing::read_file;
using testing::run_program;
using testing::set_up_with_yesterdays_bulletins;
using testing::StatusScreen;
using testing::TempDir;
using testing::Tree;
using testing::tree_of;
using testing::untouched_files;
using testing::write_file;
#ifndef _WIN32
using testing::count_records;
using testing::expect_each_stage_fails;
using testing::name_records;
using testing::SpoiledStage;
using testing::top_records;
#endif

TEST(HostileInputTest, WorkFileThatIsADirectoryAtTheResetStopsIt) {
  for (int k = 1; k <= 5; ++k) {
    const std::string name = "file" + std::to_string(k) + ".dat";
    SCOPED_TRACE(name);
    Board board;
    const std::string log = kLogoff + download("A.ZIP");
    set_up_with_yesterdays_bulletins(board, log);
    // Leftovers of an earlier run in every other place.
    for (int j = 1; j <= 5; ++j) {
      if (j != k)
        write_file(board.dir / ("file" + std::to_string(j) + ".dat"), "\"OLD.ZIP\",9\r\n");
    }
    fs::create_directory(board.dir / name);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot open \"" + name + "\" for writing: " +
                              testing::reason_text(testing::Reason::is_a_directory) + "\n");
    EXPECT_EQ(result.out, StatusScreen().title().snapshot());
    // The reset took the files before the directory and never reached the
    // ones after it.
    Tree files = untouched_files(board, log);
    files[name] = "<directory>";
    for (int j = k + 1; j <= 5; ++j)
      files["file" + std::to_string(j) + ".dat"] = "\"OLD.ZIP\",9\r\n";
    expect_tree(board.dir.path(), files);
  }
}

#ifndef _WIN32

// A symbolic link in a work file's place could lead the run's writes into
// any file it may write. The reset removes such a link and leaves its target
// as it was; a link that appears after the reset fails the stage that opens
// the work file.
TEST(HostileInputTest, LinkInAWorkFilesPlaceIsNeverWrittenThrough) {
  TempDir elsewhere;
  const fs::path victim = elsewhere / "victim.txt";
  const std::string victim_bytes = "the SysOp's own data\r\n";
  for (int k = 1; k <= 5; ++k) {
    for (const bool target_exists : {true, false}) {
      const std::string name = "file" + std::to_string(k) + ".dat";
      SCOPED_TRACE(name + (target_exists ? ", to a file" : ", to a missing file"));
      if (target_exists) {
        write_file(victim, victim_bytes);
      } else {
        fs::remove(victim);
      }
      Board board;
      const std::string log = kLogoff + download("A.ZIP");
      set_up_with_yesterdays_bulletins(board, log);
      fs::create_symlink(victim, board.dir / name);
      const ProgramResult result = run_program(board.dir.path());
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      expect_tree(board.dir.path(),
                  complete_run_files(board, log, bulletin_text(board, "12-01-94", {{"A.ZIP", 1}})));
      if (target_exists) {
        EXPECT_EQ(read_file(victim), victim_bytes);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
      }
    }
  }
  write_file(victim, victim_bytes);
  expect_each_stage_fails(
      [&](const fs::path& file) { fs::create_symlink(victim, file); },
      [](const SpoiledStage& c) {
        return cat({"quillory: cannot open \"", c.work_file, "\" for ", c.mode,
                    ": it is a symbolic link, and work files are never used through one\n"});
      },
      "-> " + victim.string());
  EXPECT_EQ(read_file(victim), victim_bytes);
}

// ---- Bulletin paths ---------------------------------------------------------------

TEST(HostileInputTest, BulletinPathsThatAreLinksDevicesOrMissingDirectories) {
  const std::string log = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<Listed> counts = {{"A.ZIP", 2}, {"B.ZIP", 1}};
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "A.ZIP"};
  auto work_files = [&](Tree& t) {
    t["file1.dat"] = name_records(names);
    t["file2.dat"] = name_records({"A.ZIP", "B.ZIP"});
    t["file3.dat"] = count_records(counts);
    t["file4.dat"] = top_records(counts);
  };
  struct Case {
    const char* name;
    std::string ansi_path;
    std::string mono_path;
    std::function<void(const fs::path&)> prepare;
    std::string err;  // empty: a complete run
    // From the board's untouched files, given its directory and the two
    // new bulletins.
    std::function<void(Tree&, const fs::path&, const std::string& ansi, const std::string& mono)>
        files;
  };
  const Case cases[] = {
      {"links to bulletins in another directory", "ANSI.LNK", "MONO.LNK",
       [](const fs::path& dir) {
         fs::create_directory(dir / "board");
         write_file(dir / "board" / "B.ANS", kOldAnsi);
         write_file(dir / "board" / "B.TXT", kOldMono);
         fs::create_symlink("board/B.ANS", dir / "ANSI.LNK");
         fs::create_symlink(fs::absolute(dir / "board" / "B.TXT"), dir / "MONO.LNK");
       },
       "",
       [&](Tree& t, const fs::path& dir, const std::string& ansi, const std::string& mono) {
         t["board"] = "<directory>";
         t["board/B.ANS"] = ansi;
         t["board/B.TXT"] = mono;
         t["ANSI.LNK"] = "-> board/B.ANS";
         t["MONO.LNK"] = "-> " + fs::absolute(dir / "board" / "B.TXT").string();
       }},
      {"dangling links", "ANSI.LNK", "MONO.LNK",
       [](const fs::path& dir) {
         fs::create_directory(dir / "board");
         fs::create_symlink("board/NEW.ANS", dir / "ANSI.LNK");
         fs::create_symlink("NEW.TXT", dir / "MONO.LNK");
       },
       "",
       [&](Tree& t, const fs::path&, const std::string& ansi, const std::string& mono) {
         t["board"] = "<directory>";
         t["board/NEW.ANS"] = ansi;
         t["NEW.TXT"] = mono;
         t["ANSI.LNK"] = "-> board/NEW.ANS";
         t["MONO.LNK"] = "-> NEW.TXT";
       }},
      {"ANSI bulletin in a missing directory",
       "gone/B.ANS",
       "BULLETIN.TXT",
       {},
       "quillory: cannot create \"gone/B.ANS\": No such file or directory\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         // Both or neither: the monochrome bulletin waited for this one.
       }},
      {"monochrome bulletin in a missing directory",
       "BULLETIN.ANS",
       "gone/B.TXT",
       {},
       "quillory: cannot create \"gone/B.TXT\": No such file or directory\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) { work_files(t); }},
      {"monochrome bulletin on a full disk",
       "BULLETIN.ANS",
       "/dev/full",
       {},
       "quillory: cannot write \"/dev/full\": No space left on device\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) { work_files(t); }},
      {"ANSI bulletin on a full disk",
       "/dev/full",
       "BULLETIN.TXT",
       {},
       "quillory: cannot write \"/dev/full\": No space left on device\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         // Both or neither: the monochrome bulletin waited for this one.
       }},
      {"ANSI bulletin path naming a directory", "board", "BULLETIN.TXT",
       [](const fs::path& dir) { fs::create_directory(dir / "board"); },
       "quillory: cannot open \"board\" for writing: Is a directory\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         t["board"] = "<directory>";
         // Both or neither: the monochrome bulletin waited for this one.
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.ansi_path = c.ansi_path;
    board.mono_path = c.mono_path;
    set_up_with_yesterdays_bulletins(board, log);
    if (c.prepare) c.prepare(board.dir.path());
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    StatusScreen screen;
    screen.scan("12-01-94", "12-01-94", 3).sorting().creating();
    EXPECT_EQ(result.out, screen.snapshot());
    const BulletinText b = bulletin_text(board, "12-01-94", counts);
    Tree files = untouched_files(board, log);
    c.files(files, board.dir.path(), expected_ansi_bulletin(b), expected_mono_bulletin(b));
    expect_tree(board.dir.path(), files);
  }
}

// ---- No surprises ---------------------------------------------------------------

// The example board, run in a directory among others: afterwards only its
// two bulletins are new; the configuration and the log are as they were
// (not even rewritten), the directory around it is untouched, and what
// waits on standard input is still there.
TEST(HostileInputTest, RunTouchesOnlyItsBulletinsAndNeverReadsStandardInput) {
  TempDir root;
  const fs::path board = root / "board";
  fs::create_directory(board);
  testing::copy_example_board(board);
  write_file(root / "neighbour.txt", "next door\r\n");
  fs::create_directory(root / "other");
  write_file(root / "other" / "file1.dat", "\"NOT.OURS\"\r\n");
  const Tree before = tree_of(root.path());
  const auto stamp = [&](const char* name) { return fs::last_write_time(board / name); };
  const auto cfg_time = stamp("quillory.cfg");
  const auto log_time = stamp("ACTIVITY.LOG");

  int waiting[2];
  ASSERT_EQ(::pipe(waiting), 0);
  ASSERT_EQ(::write(waiting[1], "typed ahead\n", 12), 12);
  const ProgramResult result = run_program(board, [&] { ::dup2(waiting[0], 0); });
  ::close(waiting[1]);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  Tree after = tree_of(root.path());
  for (const char* bulletin : {"board/BULLETIN.ANS", "board/BULLETIN.TXT"}) {
    ASSERT_EQ(after.count(bulletin), 1u) << bulletin;
    EXPECT_FALSE(after[bulletin].empty());
    after.erase(bulletin);
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(stamp("quillory.cfg"), cfg_time);
  EXPECT_EQ(stamp("ACTIVITY.LOG"), log_time);

  char unread[32];
  ::fcntl(waiting[0], F_SETFL, O_NONBLOCK);
  const ssize_t got = ::read(waiting[0], unread, sizeof unread);
  ::close(waiting[0]);
  EXPECT_EQ(std::string(unread, got > 0 ? static_cast<std::size_t>(got) : 0), "typed ahead\n");
}

#else
POSIX_ONLY_TEST(HostileInputTest, LinkInAWorkFilesPlaceIsNeverWrittenThrough,
                "symbolic links (Wine makes none) and a FIFO as the log")
POSIX_ONLY_TEST(HostileInputTest, BulletinPathsThatAreLinksDevicesOrMissingDirectories,
                "symbolic links, /dev/full and FIFOs; the Windows cases are WindowsRun's")
POSIX_ONLY_TEST(HostileInputTest, RunTouchesOnlyItsBulletinsAndNeverReadsStandardInput,
                "a pipe on standard input set up in the child")
#endif

}  // namespace
}  // namespace quillory
