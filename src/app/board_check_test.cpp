// quillory --check on boards a SysOp may have: it reports what a run would
// do, fails where and as a run fails, and changes nothing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/board.h"
#include "testing/lock_refusal.h"
#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::configuration_text;
using testing::ProgramResult;
using testing::read_file;
using testing::run_program_with;
using testing::TempDir;
using testing::write_file;

using testing::download;
using testing::kLogoff;
// A download line whose name cannot be taken: no dots after it.
const std::string kNameless = "Downloaded file: FOOBAR.ZIP   345 bytes\r\n";

// Everything under `root` (the root included) with its bytes and its
// modification time: a check that created, wrote, renamed or removed
// anything, even a file it removed again, changes it.
using Tree = std::map<std::string, std::pair<std::string, fs::file_time_type>>;
Tree tree_of(const fs::path& root) {
  Tree tree;
  tree[""] = {"<directory>", fs::last_write_time(root)};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    std::string bytes = entry.is_regular_file() ? read_file(entry.path())
                        : entry.is_directory()  ? "<directory>"
                                                : "<other>";
    tree[name] = {std::move(bytes), fs::last_write_time(entry.path())};
  }
  return tree;
}

void write_board(const fs::path& dir, std::string_view log, std::string_view ansi = "BULLETIN.ANS",
                 std::string_view mono = "BULLETIN.TXT") {
  write_file(dir / "quillory.cfg",
             configuration_text("Night Owl BBS", "Sam Sysop", "ACTIVITY.LOG", ansi, mono));
  write_file(dir / "ACTIVITY.LOG", log);
}

bool holds_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

std::string warnings_of(const std::string& out) {
  std::string kept;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at + 1);
    if (line.starts_with("warning: ")) kept += line;
    at = end + 1;
  }
  return kept;
}

struct BoardCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  int status;
  std::vector<std::string> lines;  // among the report's
  // In the child before exec, for the check and for the run it is held
  // against.
  std::function<void()> in_child = {};
};

#ifndef _WIN32
// The board's less trusted user, for a directory that root could write
// whatever its permissions say.
void as_unprivileged_user() {
  if (!testing::drop_to_nobody()) ::_exit(125);
}
#endif

std::vector<BoardCase> board_cases() {
  std::vector<BoardCase> cases = {
      {"the example board",
       [](const fs::path& dir) { testing::copy_example_board(dir); },
       0,
       {"board name: The Dusty Modem BBS", "SysOp name: Jane Q. Operator", "log size: 34143 bytes",
        "log line ends: CR LF (780 CRs, 0 LF alone)",
        "Since date: 12-01-94 (from the first logoff line)", "downloads: 276",
        "distinct names: 55"}},
      {"no download",
       [](const fs::path& dir) { write_board(dir, kLogoff + kLogoff); },
       0,
       {"downloads: 0",
        "warning: no download in \"ACTIVITY.LOG\"; the run ends there and leaves "
        "the bulletins as they are"}},
      {"LF line ends alone",
       [](const fs::path& dir) {
         write_board(dir, "SYSOP logged off at 12-01-94  22:15\nDownloaded file: A.ZIP.....\n");
       },
       1,
       {"log line ends: LF alone (0 CRs, 2 LF alone)"}},
      // The first line ends CR LF, the other two LF alone: the figures the
      // run fails by, and its line.
      {"LF line ends alone after the first line",
       [](const fs::path& dir) { write_board(dir, kLogoff + "A\nDownloaded file: A.ZIP.....\n"); },
       1,
       {"log line ends: CR LF (1 CR, 1 LF alone)"}},
      {"CR LF with a stray LF",
       [](const fs::path& dir) { write_board(dir, kLogoff + "A\n" + download("A.ZIP")); },
       0,
       {"log line ends: CR LF (2 CRs, 1 LF alone)", "downloads: 1"}},
      {"a 0x1A before the end",
       [](const fs::path& dir) {
         write_board(dir, kLogoff + download("KEPT.ZIP") + "\x1A" + download("LOST.ZIP") +
                              download("LOST.ZIP"));
       },
       0,
       {"downloads: 1", "distinct names: 1",
        "warning: a 0x1A byte (the old end-of-file mark) after the first 78 bytes of "
        "\"ACTIVITY.LOG\" ends its data: the 82 bytes after it are not read"}},
      {"a 0x1A as the last byte",
       [](const fs::path& dir) { write_board(dir, kLogoff + download("A.ZIP") + "\x1A"); },
       0,
       {"log end: a 0x1A byte (the old end-of-file mark) as its last byte", "downloads: 1"}},
      {"downloads without a name",
       [](const fs::path& dir) {
         write_board(dir, kLogoff + download("A.ZIP") + kNameless + kLogoff + kNameless);
       },
       0,
       {"downloads: 3",
        "warning: 2 downloads in \"ACTIVITY.LOG\" gave no name and are not "
        "counted: lines 3, 5"}},
      {"nameless downloads past the log's first buffers, more than are listed",
       [](const fs::path& dir) {
         std::string log = kLogoff;
         for (int i = 0; i < 5000; ++i) log += download("MANY.ZIP");  // 205,000 bytes
         for (int i = 0; i < 7; ++i) log += kNameless;
         write_board(dir, log);
       },
       0,
       {"downloads: 5007",
        "warning: 7 downloads in \"ACTIVITY.LOG\" gave no name and are not "
        "counted: lines 5002, 5003, 5004, 5005, 5006, ..."}},
      {"a logoff line with a four-digit year",
       [](const fs::path& dir) {
         write_board(dir, "SYSOP logged off at 12-01-1994  22:15\r\n" + download("A.ZIP"));
       },
       0,
       {"Since date: -01-1994 (from the first logoff line)",
        "warning: the Since date \"-01-1994\" is no MM-DD-YY date: the first logoff line of "
        "\"ACTIVITY.LOG\" must end with its date and time as in \"logged off at 12-01-94  "
        "07:27\""}},
      {"names with characters that code page 437 lacks",
       [](const fs::path& dir) {
         write_file(dir / "quillory.cfg",
                    configuration_text("\xC5\x81\xC3\xB3"
                                       "d\xC5\xBA BBS \xE2\x82\xAC",
                                       "Jos\xC3\xA9 e\xCC\x81", "ACTIVITY.LOG", "BULLETIN.ANS",
                                       "BULLETIN.TXT"));
         write_file(dir / "ACTIVITY.LOG", kLogoff + download("A.ZIP"));
       },
       0,
       {"board name: ?\xC3\xB3"
        "d? BBS ?",
        "SysOp name: Jos\xC3\xA9 e?",
        "warning: line 1 (the board's name) of \"quillory.cfg\" holds characters that code "
        "page 437 lacks, which the bulletins show as \"?\": \"\xC5\x81\" (U+0141), "
        "\"\xC5\xBA\" (U+017A), \"\xE2\x82\xAC\" (U+20AC)",
        "warning: line 2 (the SysOp's name) of \"quillory.cfg\" holds a character that code page "
        "437 lacks, which the bulletins show as \"?\": U+0301"}},
      // A caller's upload description as the first logoff line: the date
      // as the bulletins print it, the warning showing the bytes taken.
      {"a Since date that a caller chose",
       [](const fs::path& dir) {
         write_board(dir, "Uploaded file: logged off at\x1b[8m\x1b[6n  00:00, 190687 bytes\r\n" +
                              download("A.ZIP"));
       },
       0,
       {"Since date: ?[8m?[6n (from the first logoff line)",
        "warning: the Since date \"\u2190[8m\u2190[6n\" of the first logoff line of "
        "\"ACTIVITY.LOG\" holds control bytes or the \"@\" of the board's display codes: both "
        "bulletins print it as \"?[8m?[6n\"",
        "warning: the Since date \"?[8m?[6n\" is no MM-DD-YY date: the first logoff line of "
        "\"ACTIVITY.LOG\" must end with its date and time as in \"logged off at 12-01-94  "
        "07:27\""}},
      {"display codes in the Since date",
       [](const fs::path& dir) {
         write_board(dir, "SYSOP logged off at @CLS@94  22:15\r\n" + download("A.ZIP"));
       },
       0,
       {"Since date:  ?CLS?94 (from the first logoff line)",
        "warning: the Since date \" @CLS@94\" of the first logoff line of \"ACTIVITY.LOG\" holds "
        "control bytes or the \"@\" of the board's display codes: both bulletins print it as "
        "\" ?CLS?94\""}},
      {"a bulletin that is the log",
       [](const fs::path& dir) { write_board(dir, kLogoff + download("A.ZIP"), "ACTIVITY.LOG"); },
       1,
       {"board name: Night Owl BBS"}},
  };
#ifndef _WIN32
  cases.push_back(
      {"a bulletin directory that cannot be written",
       [](const fs::path& dir) {
         write_board(dir, kLogoff + download("A.ZIP"), "BULLETIN.ANS", "bulletins/BULLETIN.TXT");
         fs::create_directory(dir / "bulletins");
         fs::permissions(dir, fs::perms::all);
         fs::permissions(dir / "bulletins", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
       },
       1,
       {"downloads: 1"},
       as_unprivileged_user});
  cases.push_back({"stale temporary files",
                   [](const fs::path& dir) {
                     write_board(dir, kLogoff + download("A.ZIP"));
                     write_file(dir / ".BULLETIN.TXT.quillory-ab12cd", "half a bulletin");
                     fs::create_symlink("ACTIVITY.LOG", dir / ".BULLETIN.ANS.quillory-zz99zz");
                   },
                   0,
                   {"warning: \".BULLETIN.TXT.quillory-ab12cd\" has the name of the monochrome "
                    "bulletin's temporary files (a run that was killed may leave one); the run "
                    "removes it"}});
  // Windows drops a name's trailing blanks itself.
  cases.push_back(
      {"blanks at the ends of the bulletins' paths",
       [](const fs::path& dir) {
         write_board(dir, kLogoff + download("A.ZIP"), "TOP60.ANS ", " TOP60.TXT ");
       },
       0,
       {"warning: line 4 (the ANSI bulletin's path) \"TOP60.ANS \" ends with a blank, which the "
        "run keeps: it names another file than \"TOP60.ANS\"",
        "warning: line 5 (the monochrome bulletin's path) \" TOP60.TXT \" begins and ends with a "
        "blank, which the run keeps: it names another file than \"TOP60.TXT\""}});
  cases.push_back({"a FIFO for a log",
                   [](const fs::path& dir) {
                     write_board(dir, "");
                     fs::remove(dir / "ACTIVITY.LOG");
                     ::mkfifo((dir / "ACTIVITY.LOG").c_str(), 0644);
                   },
                   0,
                   {"log data: not read (a FIFO)"}});
#endif
  return cases;
}

TEST(BoardCheckTest, ReportsFailsAsTheRunWouldAndChangesNothing) {
  for (const BoardCase& c : board_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.path());
    const Tree before = tree_of(dir.path());
    // Apart, so that the modification times can tell a change.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ProgramResult check = run_program_with(dir.path(), {"--check"}, c.in_child);
    EXPECT_EQ(check.status, c.status) << check.out << check.err;
    EXPECT_EQ(tree_of(dir.path()), before) << check.out;
    for (const std::string& line : c.lines) EXPECT_TRUE(holds_line(check.out, line)) << check.out;

    const ProgramResult quiet = run_program_with(dir.path(), {"-nq"}, c.in_child);
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(quiet.out, warnings_of(check.out));
    EXPECT_EQ(quiet.err, check.err);

    // A run on the same board ends as the check said: with the same line,
    // or without one.
    TempDir run_dir;
    c.make(run_dir.path());
    if (c.name == std::string("a FIFO for a log")) continue;  // a run waits for its writer
    const ProgramResult run = run_program_with(run_dir.path(), {"-q"}, c.in_child);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(check.err, run.err);
    if (c.status == 1) {
      EXPECT_NE(check.err, "");
    }
  }
}

// More than 200 names that share the highest count are all thinned away,
// and the bulletins list no file: the check warns exactly when the run's
// thinning leaves file5.dat empty.
TEST(BoardCheckTest, WarnsWhenThinningLeavesNoName) {
  struct Case {
    const char* name;
    int names;
    int times;          // each counted this often
    int extra_counted;  // names counted once more
    bool leaves_none;
  };
  const Case cases[] = {
      {"201 names counted once", 201, 1, 0, true},
      {"300 names counted 3 times", 300, 3, 0, true},
      {"201 names, one counted twice", 201, 1, 1, false},
      {"250 names, 200 counted twice", 250, 1, 200, false},
      {"250 names, 201 counted twice", 250, 1, 201, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = kLogoff;
    for (int t = 0; t < c.times; ++t) {
      for (int i = 0; i < c.names; ++i) log += download("T" + std::to_string(i) + ".ZIP");
    }
    for (int i = 0; i < c.extra_counted; ++i) log += download("T" + std::to_string(i) + ".ZIP");
    TempDir dir;
    write_board(dir.path(), log);
    const ProgramResult check = run_program_with(dir.path(), {"-nq"});
    EXPECT_EQ(check.status, 0) << check.err;
    const std::string warning = "warning: more than 200 of the " + std::to_string(c.names) +
                                " names share the highest count, so thinning the list to at most "
                                "200 names leaves none: the bulletins will list no file\n";
    EXPECT_EQ(check.out, c.leaves_none ? warning : "");
    const ProgramResult run = run_program_with(dir.path(), {"-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "file5.dat").empty(), c.leaves_none);
  }
}

#ifndef _WIN32
// What stands at the work files' names, planted before a check and a run of
// the same board: the check reports the reset's own plan, and the run
// carries it out. Both end with the same failure line, or none; what the
// check says the run does is what the run's files show.
struct PlantedCase {
  const char* name;
  std::function<void(const fs::path& dir, const fs::path& elsewhere)> plant;
  // The check's line of each of these work files (the others are free).
  std::vector<std::string> planted;
  std::string step;  // what the check says of each: "is ... ; the run ..."
  std::string failure;
  // Run as the board's user: the board's directory is given to nobody
  // before `plant`, and the check and the run go on as nobody.
  bool as_board_user = false;
  // What the run's outcome shows of the plan, beyond its line.
  std::function<void(const fs::path& dir, const fs::path& elsewhere)> after_run = {};
  // Where only trying tells: the run's failure, which the check cannot
  // know.
  std::string run_failure = {};
};

// Takes write permission on the directory `dir` from everyone.
void make_unwritable(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Gives `path` to the board's user, as if that user had made it.
void give_to_board_user(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), testing::kNobody, testing::kNobodyGroup), 0);
}

void plant_in_each(const fs::path& dir, const std::function<void(const fs::path&)>& plant) {
  for (int k = 1; k <= 5; ++k) plant(dir / ("file" + std::to_string(k) + ".dat"));
}

const std::vector<std::string> kAllFive = {"file1.dat", "file2.dat", "file3.dat", "file4.dat",
                                           "file5.dat"};

std::vector<PlantedCase> planted_cases() {
  const std::string unopened = "; the run removes it without opening it";
  auto victim_untouched = [](const fs::path&, const fs::path& elsewhere) {
    EXPECT_EQ(read_file(elsewhere / "victim.txt"), "the SysOp's own data\r\n");
  };
  std::vector<PlantedCase> cases = {
      {"FIFOs",
       [](const fs::path& dir, const fs::path&) {
         plant_in_each(dir, [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); });
       },
       kAllFive, " is a FIFO" + unopened, ""},
      {"sockets",
       [](const fs::path& dir, const fs::path&) { plant_in_each(dir, testing::make_socket); },
       kAllFive, " is a socket or a device" + unopened, ""},
      {"hard links to another file",
       [](const fs::path& dir, const fs::path& elsewhere) {
         fs::create_hard_link(elsewhere / "victim.txt", dir / "file2.dat");
       },
       {"file2.dat"},
       " is a file with 2 names (a hard link)" + unopened,
       "",
       false,
       victim_untouched},
      {"symbolic links to another file",
       [](const fs::path& dir, const fs::path& elsewhere) {
         plant_in_each(dir,
                       [&](const fs::path& p) { fs::create_symlink(elsewhere / "victim.txt", p); });
       },
       kAllFive, " is a symbolic link; the run removes the link, not its target", "", false,
       victim_untouched},
      {"leftovers of an earlier run",
       [](const fs::path& dir, const fs::path&) {
         plant_in_each(dir, [](const fs::path& p) { write_file(p, "\"OLD.ZIP\",7\r\n"); });
       },
       kAllFive, " is a file of 13 bytes, left by an earlier run; the run empties and removes it",
       ""},
      {"a directory",
       [](const fs::path& dir, const fs::path&) { fs::create_directory(dir / "file3.dat"); },
       {},
       "",
       "quillory: cannot open \"file3.dat\" for writing: Is a directory\n"},
      // The board's own user may remove nothing there, nor create anything.
      {"a leftover in a directory that cannot be written",
       [](const fs::path& dir, const fs::path&) {
         write_file(dir / "file1.dat", "\"OLD.ZIP\",7\r\n");
         give_to_board_user(dir / "file1.dat");
         make_unwritable(dir);
       },
       {},
       "",
       "quillory: cannot delete \"file1.dat\": Permission denied\n",
       true},
      {"a FIFO in a directory that cannot be written",
       [](const fs::path& dir, const fs::path&) {
         ASSERT_EQ(::mkfifo((dir / "file1.dat").c_str(), 0666), 0);
         give_to_board_user(dir / "file1.dat");
         make_unwritable(dir);
       },
       {},
       "",
       "quillory: cannot delete \"file1.dat\": Permission denied\n",
       true},
      {"a read-only board",
       [](const fs::path& dir, const fs::path&) { make_unwritable(dir); },
       {},
       "",
       "quillory: cannot create \"file1.dat\": Permission denied\n",
       true},
  };
  if (::geteuid() == 0) {
    // A trial run as root left its work files (mode 0644) in the board's
    // directory; the nightly run goes on as the board's user.
    cases.push_back(
        {"root's leftover, for the board's user",
         [](const fs::path& dir, const fs::path&) {
           write_file(dir / "file2.dat", "\"OLD.ZIP\"\r\n");
           ASSERT_EQ(::chown((dir / "file2.dat").c_str(), 0, 0), 0);
           fs::permissions(dir / "file2.dat", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
         },
         {},
         "",
         "quillory: cannot open \"file2.dat\" for writing: it was left by another user (uid 0, "
         "root); remove it or run quillory as that user\n",
         true});
    // Only trying tells: the directory is sticky and the leftover root's,
    // writable by all. The check says so; the run empties it and then may
    // not remove it.
    cases.push_back(
        {"another user's leftover in a sticky directory",
         [](const fs::path& dir, const fs::path&) {
           write_file(dir / "file5.dat", "\"OLD.ZIP\",7\r\n");
           ASSERT_EQ(::chown((dir / "file5.dat").c_str(), 0, 0), 0);
           fs::permissions(dir / "file5.dat", fs::perms::all & ~fs::perms::owner_exec &
                                                  ~fs::perms::group_exec & ~fs::perms::others_exec);
           ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
           fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
         },
         {"file5.dat"},
         " is a file of 13 bytes, left by an earlier run; the run empties and removes it (its "
         "directory lets only a file's owner remove it, and it is another user's: whether it may, "
         "the run learns when it tries)",
         "",
         true,
         [](const fs::path& dir, const fs::path&) {
           // Emptied and given the reset's record, then kept.
           EXPECT_EQ(read_file(dir / "file5.dat"), "\"" + testing::today() + "\"\r\n");
         },
         "quillory: cannot delete \"file5.dat\": Operation not permitted\n"});
  }
  return cases;
}

TEST(BoardCheckTest, PlantedWorkFilesAreReportedAsTheResetDealsWithThem) {
  for (const PlantedCase& c : planted_cases()) {
    SCOPED_TRACE(c.name);
    ProgramResult results[2];
    for (const bool check : {true, false}) {
      TempDir dir;
      TempDir elsewhere;
      write_file(elsewhere / "victim.txt", "the SysOp's own data\r\n");
      testing::Board board;
      write_board(dir.path(), kLogoff + download("A.ZIP"));
      if (c.as_board_user) {
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
          ASSERT_EQ(::lchown(entry.path().c_str(), testing::kNobody, testing::kNobodyGroup), 0);
        }
        ASSERT_EQ(::lchown(dir.path().c_str(), testing::kNobody, testing::kNobodyGroup), 0);
      }
      c.plant(dir.path(), elsewhere.path());
      const Tree before = tree_of(dir.path());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // A run or check that waited would be ended by the alarm, and fail.
      const std::function<void()> in_child = [&] {
        if (c.as_board_user) as_unprivileged_user();
        ::alarm(20);
      };
      ProgramResult& result = results[check ? 0 : 1];
      result = run_program_with(dir.path(), {check ? "--check" : "-q"}, in_child);
      ASSERT_NE(result.status, 125) << "could not become the user nobody";
      if (check) {
        SCOPED_TRACE("the check");
        EXPECT_EQ(result.status, c.failure.empty() ? 0 : 1) << result.out << result.err;
        EXPECT_EQ(result.err, c.failure);
        EXPECT_EQ(tree_of(dir.path()), before) << result.out;
        for (const std::string& name : c.planted) {
          EXPECT_TRUE(holds_line(result.out, "work file: \"" + name + "\"" + c.step)) << result.out;
        }
        // The free names are not reported, and no shape is said to be left
        // by a run that was killed.
        std::size_t reported = 0;
        for (std::size_t at = 0; (at = result.out.find("\nwork file: ", at)) != std::string::npos;
             ++at) {
          ++reported;
        }
        EXPECT_EQ(reported, c.failure.empty() ? c.planted.size() : 0u) << result.out;
        EXPECT_EQ(result.out.find("killed"), std::string::npos) << result.out;
      } else {
        SCOPED_TRACE("the run");
        if (c.after_run) c.after_run(dir.path(), elsewhere.path());
        if (c.failure.empty() && c.run_failure.empty()) {
          EXPECT_TRUE(fs::exists(dir / "BULLETIN.TXT"));
          for (const std::string& name : kAllFive) EXPECT_FALSE(fs::exists(dir / name)) << name;
        }
      }
    }
    // The run ends as the check said: with the same line, or none.
    const std::string& run_failure = c.run_failure.empty() ? results[0].err : c.run_failure;
    EXPECT_EQ(results[1].status, run_failure.empty() ? 0 : 1) << results[1].err;
    EXPECT_EQ(results[1].err, run_failure);
  }
}

// A check takes the run's lock: while a run is under way (held in its scan
// by a FIFO log that nobody writes yet) a check is refused at once, and the
// run then completes.
TEST(BoardCheckTest, CheckWhileARunIsUnderWayIsRefused) {
  TempDir dir;
  write_board(dir.path(), "");
  const std::string fifo = dir.path("ACTIVITY.LOG");
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  testing::StartedProgram run(dir.path(), {"-q"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int fd = -1;
  while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && !run.ended() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(fd, 0) << "the run never opened its log";
  const ProgramResult check = run_program_with(dir.path(), {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_TRUE(testing::is_lock_refusal(check.err, run.pid()));
  const std::string log = kLogoff + download("PIPE.ZIP");
  EXPECT_EQ(::write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
  ::close(fd);
  const ProgramResult finished = run.wait();
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(dir.exists("BULLETIN.TXT"));
}

// And a check under way holds the lock as a run does: a nightly run that
// starts meanwhile is refused. (A log that never ends, /dev/zero, holds the
// check in its read.)
TEST(BoardCheckTest, RunWhileACheckIsUnderWayIsRefused) {
  TempDir dir;
  write_file(dir / "quillory.cfg",
             configuration_text("B", "S", "/dev/zero", "BULLETIN.ANS", "BULLETIN.TXT"));
  testing::StartedProgram check(dir.path(), {"--check"});
  // The check takes the lock first of all; a run that still came first
  // would read /dev/zero for good, so it is stopped by an alarm then.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ProgramResult run = run_program_with(dir.path(), {"-q"}, [] { ::alarm(10); });
  EXPECT_FALSE(check.ended());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(testing::is_lock_refusal(run.err, check.pid()));
  EXPECT_FALSE(dir.exists("BULLETIN.TXT"));
}

// The report is what was asked for: an output that refuses it is a failure.
TEST(BoardCheckTest, ReportThatCannotBeWrittenFails) {
  TempDir dir;
  testing::copy_example_board(dir.path());
  const ProgramResult check = run_program_with(dir.path(), {"--check"}, [] {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, 1) < 0) ::_exit(125);
  });
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, "quillory: cannot write to standard output: No space left on device\n");
}
#endif

}  // namespace
}  // namespace quillory
