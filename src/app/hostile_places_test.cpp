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
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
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

// Callers choose their files' names. A double quote in a name would end
// its record in file1.dat early and shift every record after it, and a
// control byte would reach every caller's terminal through the bulletins:
// each is recorded, counted and shown as ' and ? instead, so A"B.ZIP and
// A'B.ZIP are one name. The work files (kept by a run whose ANSI bulletin
// cannot be written) and both bulletins (of a complete run), byte for byte.
TEST(HostileInputTest, CallersNamesAreRecordedWithoutQuotesOrControlBytes) {
  struct Name {
    std::string logged;
    std::string recorded;
  };
  std::vector<Name> names = {
      {"A\"B.ZIP", "A'B.ZIP"}, {"A'B.ZIP", "A'B.ZIP"}, {"\"\"OBAR.ZIP", "''OBAR.ZIP"}};
  // A quote at every place of FOOBAR.ZIP but its dot.
  const std::string plain = "FOOBAR.ZIP";
  for (std::size_t at = 0; at < plain.size(); ++at) {
    if (plain[at] == '.') continue;
    std::string logged = plain, recorded = plain;
    logged[at] = '"';
    recorded[at] = '\'';
    names.push_back({logged, recorded});
  }
  // Every control byte the log's items can hold (CR ends an item, an LF in
  // one is dropped, 0x1A ends the log), and DEL, each in a name of its own.
  for (int b = 0x01; b <= 0x7F; b = b == 0x1F ? 0x7F : b + 1) {
    if (b == '\r' || b == '\n' || b == 0x1A) continue;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(b));
    names.push_back(
        {cat({hex, std::string(1, static_cast<char>(b)), "B.ZIP"}), cat({hex, "?B.ZIP"})});
  }
  // A name of control bytes alone (the first of the dots after it is
  // gathered with it), and an escape sequence.
  names.push_back({"\x1b\x07\x08\x7f\x01\x1f\x09\x0c\x1b", "?????????."});
  names.push_back({"EV\x1b[2JL.ZIP", "EV?[2JL.ZIP"});

  std::string log = kLogoff;
  std::vector<std::string> recorded;
  std::vector<Listed> listed;
  for (const Name& n : names) {
    log += download(n.logged);
    recorded.push_back(n.recorded);
    if (!listed.empty() && listed.front().name == n.recorded) {
      ++listed.front().count;
    } else {
      listed.push_back({n.recorded, 1});
    }
  }
  ASSERT_LE(listed.size(), 60u);
  std::vector<std::string> distinct;
  for (const Listed& l : listed) distinct.push_back(l.name);

  {
    SCOPED_TRACE("a complete run");
    Board board;
    set_up_with_yesterdays_bulletins(board, log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    expect_tree(board.dir.path(),
                complete_run_files(board, log, bulletin_text(board, "12-01-94", listed)));
  }
  {
    SCOPED_TRACE("a run that keeps its work files");
    Board board;
    board.ansi_path = "missing/BULLETIN.ANS";
    set_up_with_yesterdays_bulletins(board, log);
    const ProgramResult result = run_program(board.dir.path());
    EXPECT_EQ(result.status, 1);
    Tree files = untouched_files(board, log);
    files["file1.dat"] = name_records(recorded);
    files["file2.dat"] = name_records(distinct);
    files["file3.dat"] = count_records(listed);
    files["file4.dat"] = top_records(listed);
    expect_tree(board.dir.path(), files);
  }
}

// The reset removes whatever stands in a work file's place and is no
// regular file or directory without opening it: a FIFO would hold the run
// for good, a socket cannot be opened, a link leads elsewhere (here to a
// FIFO, which would hold the run if followed), a hard link is another
// file's name. A regular leftover is emptied in place and removed.
TEST(HostileInputTest, ResetRemovesFifosSocketsAndLinksWithoutOpeningThem) {
  TempDir elsewhere;
  const fs::path trap = elsewhere / "trap";
  ASSERT_EQ(::mkfifo(trap.c_str(), 0666), 0);
  const fs::path victim = elsewhere / "victim.txt";
  write_file(victim, "the SysOp's own data\r\n");
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> kinds = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
      {"a socket", [](const fs::path& p) { testing::make_socket(p); }},
      {"a link to a FIFO", [&](const fs::path& p) { fs::create_symlink(trap, p); }},
      {"a forged leftover", [](const fs::path& p) { write_file(p, "\"EVIL.ZIP\"\r\n"); }},
      // Emptied in place, the other file would be emptied.
      {"a hard link to another file", [&](const fs::path& p) { fs::create_hard_link(victim, p); }},
  };
  for (const auto& [kind, plant] : kinds) {
    SCOPED_TRACE(kind);
    Board board;
    const std::string log = kLogoff + download("A.ZIP");
    set_up_with_yesterdays_bulletins(board, log);
    for (int k = 1; k <= 5; ++k) plant(board.dir / ("file" + std::to_string(k) + ".dat"));
    // A run that waited would be ended by the alarm, and fail.
    const ProgramResult result = run_program(board.dir.path(), [] { ::alarm(20); });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expect_tree(board.dir.path(),
                complete_run_files(board, log, bulletin_text(board, "12-01-94", {{"A.ZIP", 1}})));
    EXPECT_TRUE(fs::is_fifo(trap));
    EXPECT_EQ(read_file(victim), "the SysOp's own data\r\n");
  }
}

// As root the reset also meets what only root can plant: a device node
// (written to, it could reach a disk) and a link owned by another user.
TEST(HostileInputTest, ResetRemovesDeviceNodesAndOtherUsersLinksWithoutOpeningThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes and links of another owner need root";
  TempDir elsewhere;
  const fs::path victim = elsewhere / "victim.txt";
  write_file(victim, "the SysOp's own data\r\n");
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> kinds = {
      {"a device node (/dev/zero's)",
       [](const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); }},
      {"another user's link",
       [&](const fs::path& p) {
         fs::create_symlink(victim, p);
         ASSERT_EQ(::lchown(p.c_str(), 1001, 1001), 0);
       }},
  };
  for (const auto& [kind, plant] : kinds) {
    SCOPED_TRACE(kind);
    Board board;
    const std::string log = kLogoff + download("A.ZIP");
    set_up_with_yesterdays_bulletins(board, log);
    for (int k = 1; k <= 5; ++k) plant(board.dir / ("file" + std::to_string(k) + ".dat"));
    const ProgramResult result = run_program(board.dir.path(), [] { ::alarm(20); });
    EXPECT_EQ(result.status, 0) << result.err;
    expect_tree(board.dir.path(),
                complete_run_files(board, log, bulletin_text(board, "12-01-94", {{"A.ZIP", 1}})));
    EXPECT_EQ(read_file(victim), "the SysOp's own data\r\n");
  }
}

// The work files are made without write permission for group or others,
// whatever the umask: the board's user cannot change them during the run.
TEST(HostileInputTest, WorkFilesAreMadeWithoutWritePermissionForOthers) {
  Board board;
  const std::string log = kLogoff + download("A.ZIP");
  // No bulletin directory: the run fails with file1.dat to file4.dat made.
  board.mono_path = "missing/BULLETIN.TXT";
  set_up_with_yesterdays_bulletins(board, log);
  const ProgramResult result = run_program(board.dir.path(), [] { ::umask(0); });
  EXPECT_EQ(result.status, 1);
  for (int k = 1; k <= 4; ++k) {
    const fs::path file = board.dir / ("file" + std::to_string(k) + ".dat");
    SCOPED_TRACE(file.string());
    struct stat info;
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 022, 0u);
  }
}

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
  // A link planted after the reset: the work file's creation refuses it.
  expect_each_stage_fails(
      [&](const fs::path& file) { fs::create_symlink(victim, file); },
      [](const SpoiledStage& c) {
        return cat({"quillory: cannot create \"", c.work_file,
                    "\": another program put something in its place during the run\n"});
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
  // The reading end of a FIFO planted at a bulletin's name by a reader that
  // never reads: it holds the FIFO open with its buffer full.
  int held_reader = -1;
  const Case cases[] = {
      {"ANSI bulletin a FIFO whose reader never reads", "BULLETIN.ANS", "BULLETIN.TXT",
       [&](const fs::path& dir) {
         const fs::path fifo = dir / "BULLETIN.ANS";
         fs::remove(fifo);
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
         held_reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
         ASSERT_GE(held_reader, 0) << std::strerror(errno);
         const std::string fill(4096, 'x');
         while (::write(held_reader, fill.data(), fill.size()) > 0) {
         }
         ASSERT_EQ(errno, EAGAIN);
       },
       "quillory: the ANSI bulletin \"BULLETIN.ANS\" is a FIFO that nothing reads\n",
       [&](Tree& t, const fs::path&, const std::string&, const std::string&) {
         work_files(t);
         t["BULLETIN.ANS"] = "<fifo>";
         // Both or neither: the monochrome bulletin waited for this one.
       }},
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
    // A run that waited for good would be ended by the alarm, and fail.
    const ProgramResult result = run_program(board.dir.path(), [] { ::alarm(60); });
    if (held_reader >= 0) ::close(std::exchange(held_reader, -1));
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
POSIX_ONLY_TEST(HostileInputTest, CallersNamesAreRecordedWithoutQuotesOrControlBytes,
                "it looks at the work files a failed run leaves")
POSIX_ONLY_TEST(HostileInputTest, ResetRemovesFifosSocketsAndLinksWithoutOpeningThem,
                "FIFOs and sockets")
POSIX_ONLY_TEST(HostileInputTest, ResetRemovesDeviceNodesAndOtherUsersLinksWithoutOpeningThem,
                "device nodes")
POSIX_ONLY_TEST(HostileInputTest, WorkFilesAreMadeWithoutWritePermissionForOthers,
                "permission bits")
POSIX_ONLY_TEST(HostileInputTest, LinkInAWorkFilesPlaceIsNeverWrittenThrough,
                "symbolic links (Wine makes none) and a FIFO as the log")
POSIX_ONLY_TEST(HostileInputTest, BulletinPathsThatAreLinksDevicesOrMissingDirectories,
                "symbolic links, /dev/full and FIFOs; the Windows cases are WindowsRun's")
POSIX_ONLY_TEST(HostileInputTest, RunTouchesOnlyItsBulletinsAndNeverReadsStandardInput,
                "a pipe on standard input set up in the child")
#endif

}  // namespace
}  // namespace quillory
