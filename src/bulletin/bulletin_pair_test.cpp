// The two bulletins as one: whole runs of the example board in process,
// with the system's calls made to fail or to do something at a chosen
// moment (the fault seam). Whatever fails or arrives, the board is left
// with both of yesterday's bulletins or both of today's, never one of each,
// and with no file of the run's own beside them; a put-back that fails
// says which bulletin is today's. Also what a run finds and holds of the
// bulletins' places: temporary files that a killed run left, the old
// bulletin's ACL and extended attributes, links that another user planted.
#include <gtest/gtest.h>

#include <string>

#include "bulletin/bulletin_file.h"
#include "testing/posix_only.h"

namespace quillory {
namespace {

TEST(BulletinTemporaryName, OnlyTheRunsOwnPatternForThatBulletinMatches) {
  const std::string long_name(240, 'L');  // names are cut to 200 bytes in it
  struct Case {
    std::string bulletin;
    std::string entry;
    bool matches;
  };
  const Case cases[] = {
      {"BULLETIN.ANS", ".BULLETIN.ANS.quillory-a1b2c3", true},
      {"BULLETIN.ANS", ".BULLETIN.ANS.quillory-zzzzzz", true},
      {"BULLETIN.ANS", ".BULLETIN.TXT.quillory-a1b2c3", false},
      {"BULLETIN.ANS", ".BULLETIN.ANS.quillory-A1B2C3", false},
      {"BULLETIN.ANS", ".BULLETIN.ANS.quillory-a1b2c", false},
      {"BULLETIN.ANS", ".BULLETIN.ANS.quillory-a1b2c3d", false},
      {"BULLETIN.ANS", ".BULLETIN.ANS.quillory-a1b2c.", false},
      {"BULLETIN.ANS", ".BULLETIN.ANS.a1b2c3", false},
      {"BULLETIN.ANS", "BULLETIN.ANS.quillory-a1b2c3", false},
      {"BULLETIN.ANS", "BULLETIN.ANS", false},
      {"ANS", ".BULLETIN.ANS.quillory-a1b2c3", false},
      {long_name, "." + long_name.substr(0, 200) + ".quillory-0abc12", true},
      {long_name, "." + long_name + ".quillory-0abc12", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_temporary_name_of(c.bulletin, c.entry), c.matches) << c.bulletin << " " << c.entry;
  }
}

}  // namespace
}  // namespace quillory

#ifndef _WIN32

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "testing/fault_seam.h"
#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
namespace faults = testing::faults;
using faults::Call;
using testing::directory_entries;
using testing::ProgramResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Names = std::vector<std::string>;

const std::string kOldAnsi = "\x1b[2Jyesterday's ANSI bulletin\r\n";
const std::string kOldMono = "yesterday's monochrome bulletin\r\n";

// The names in `dir` that start with a dot: the run's own files, which
// must never stay.
Names hidden_entries(const fs::path& dir) {
  Names hidden;
  for (const std::string& name : directory_entries(dir)) {
    if (name.starts_with('.')) hidden.push_back(name);
  }
  return hidden;
}

// The example board with yesterday's bulletins (or none), and today's
// bulletins as a run without faults writes them.
class BulletinPair : public ::testing::Test {
 protected:
  void SetUp() override {
    TempDir reference;
    testing::copy_example_board(reference.path());
    const ProgramResult result = faults::run_in_process(reference.path(), {"-q"}, {});
    ASSERT_EQ(result.status, 0) << result.err;
    new_ansi = read_file(reference / "BULLETIN.ANS");
    new_mono = read_file(reference / "BULLETIN.TXT");
    ASSERT_NE(new_ansi, kOldAnsi);
    testing::copy_example_board(board.path());
  }
  void TearDown() override { faults::disarm_all(); }

  void put_old_bulletins() {
    write_file(board / "BULLETIN.ANS", kOldAnsi);
    write_file(board / "BULLETIN.TXT", kOldMono);
  }
  std::optional<std::string> bulletin(const char* name) const {
    return testing::file_bytes(board / name);
  }
  ProgramResult run(const std::vector<faults::Fault>& armed) {
    return faults::run_in_process(board.path(), {"-q"}, armed);
  }

  TempDir board;
  std::string new_ansi;
  std::string new_mono;
};

// A rename that fails with errno `error` at the nth use on `name`.
faults::Fault failing(Call call, const char* name, int error, int nth = 1) {
  return {call, nth, name, error, {}};
}

TEST_F(BulletinPair, SecondRenameThatFailsLeavesBothOldBulletinsAndNoOtherFile) {
  struct Case {
    const char* name;
    bool old_mono;  // false: no monochrome bulletin before the run
    std::vector<faults::Fault> armed;
  };
  const Case cases[] = {
      {"exchange of names", true, {failing(Call::renameat2, "BULLETIN.ANS", EBUSY)}},
      // Without an exchange (NFS, FAT): a hard link keeps the old file.
      {"hard link where there is no exchange",
       true,
       {failing(Call::renameat2, "BULLETIN.TXT", EINVAL),
        failing(Call::renameat2, "BULLETIN.ANS", EINVAL),
        failing(Call::renameat, "BULLETIN.ANS", EPERM)}},
      // A first bulletin that did not exist goes again.
      {"no monochrome bulletin before", false, {failing(Call::renameat2, "BULLETIN.ANS", EBUSY)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_old_bulletins();
    if (!c.old_mono) fs::remove(board / "BULLETIN.TXT");

    const ProgramResult result = run(c.armed);

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("quillory: cannot replace \"BULLETIN.ANS\": "))
        << result.err;
    EXPECT_EQ(bulletin("BULLETIN.ANS"), kOldAnsi);
    EXPECT_EQ(bulletin("BULLETIN.TXT"),
              c.old_mono ? std::optional<std::string>(kOldMono) : std::nullopt);
    EXPECT_EQ(hidden_entries(board.path()), Names{});
  }
}

TEST_F(BulletinPair, WithoutAnExchangeTheRunCompletesAndLeavesNoOtherFile) {
  struct Case {
    const char* name;
    std::vector<faults::Fault> armed;
  };
  const Case cases[] = {
      {"a hard link keeps the old file",
       {failing(Call::renameat2, "BULLETIN.TXT", EINVAL),
        failing(Call::renameat2, "BULLETIN.ANS", EINVAL)}},
      // FAT and some network mounts: two plain renames.
      {"neither exchange nor link",
       {failing(Call::renameat2, "BULLETIN.TXT", EINVAL),
        failing(Call::linkat, "BULLETIN.TXT", EPERM),
        failing(Call::renameat2, "BULLETIN.ANS", EINVAL),
        failing(Call::linkat, "BULLETIN.ANS", EPERM)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_old_bulletins();
    const ProgramResult result = run(c.armed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bulletin("BULLETIN.ANS"), new_ansi);
    EXPECT_EQ(bulletin("BULLETIN.TXT"), new_mono);
    EXPECT_EQ(hidden_entries(board.path()), Names{});
  }
}

// The names in `dir` of the old bulletins kept aside that a failed run left.
Names kept_aside_entries(const fs::path& dir) {
  Names kept;
  for (const std::string& name : hidden_entries(dir)) {
    if (name.find(".quillory-old-") != std::string::npos) kept.push_back(name);
  }
  return kept;
}

TEST_F(BulletinPair, PutBackThatFailsKeepsYesterdaysBulletinAndEveryLaterRunSaysWhere) {
  put_old_bulletins();
  // The second rename fails, and so does the rename that would give the
  // monochrome bulletin its old file back (the first renameat on its name
  // gives the staged file its kept name).
  const ProgramResult result = run({failing(Call::renameat2, "BULLETIN.ANS", EBUSY),
                                    failing(Call::renameat, "BULLETIN.TXT", EIO, 2)});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(bulletin("BULLETIN.TXT"), new_mono);
  EXPECT_EQ(bulletin("BULLETIN.ANS"), kOldAnsi);
  const Names kept = kept_aside_entries(board.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with(".BULLETIN.TXT.quillory-old-")) << kept[0];
  EXPECT_EQ(read_file(board / kept[0]), kOldMono);
  EXPECT_EQ(hidden_entries(board.path()), kept);
  EXPECT_EQ(result.err,
            "quillory: cannot replace \"BULLETIN.ANS\": Device or resource busy; the monochrome "
            "bulletin \"BULLETIN.TXT\" is today's: it could not be put back: Input/output error; "
            "yesterday's is kept as \"" +
                kept[0] + "\"\n");

  // Until the SysOp removes it, each run says where it is, quiet or not,
  // without changing its outcome, and --check warns of it.
  const std::string warning = "warning: \"" + kept[0] +
                              "\" beside the monochrome bulletin \"BULLETIN.TXT\" is an older one "
                              "that a failed run kept aside; remove it once it is not wanted\n";
  for (const char* option : {"-q", "--check"}) {
    SCOPED_TRACE(option);
    const ProgramResult later = faults::run_in_process(board.path(), {option}, {});
    EXPECT_EQ(later.status, 0) << later.err;
    const std::string& said = option == std::string("-q") ? later.err : later.out;
    EXPECT_NE(said.find(option == std::string("-q") ? "quillory: " + warning : warning),
              std::string::npos)
        << said;
    EXPECT_EQ(read_file(board / kept[0]), kOldMono);
  }
  EXPECT_EQ(bulletin("BULLETIN.ANS"), new_ansi);
  fs::remove(board / kept[0]);
  EXPECT_EQ(run({}).err, "");
}

TEST_F(BulletinPair, FailureAfterBothRenamesLeavesBothNewAndNoOtherFile) {
  struct Case {
    const char* name;
    faults::Fault armed;
    std::string err_start;
    bool kept;  // yesterday's ANSI bulletin stays kept aside, named
  };
  const std::string dir = board.path().string();
  const Case cases[] = {
      // The temporary files' flushes come first, then the directory's.
      {"directory flush",
       {Call::fsync, 3, dir, EIO, {}},
       "quillory: cannot flush the directory of \"BULLETIN.TXT\": Input/output error",
       false},
      {"removal of the old bulletin kept aside",
       failing(Call::unlinkat, ".BULLETIN.ANS.quillory-", EIO),
       "quillory: cannot remove \"BULLETIN.ANS\": Input/output error (the old bulletin kept "
       "aside as \".BULLETIN.ANS.quillory-old-",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_old_bulletins();
    const ProgramResult result = run({c.armed});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    EXPECT_EQ(bulletin("BULLETIN.ANS"), new_ansi);
    EXPECT_EQ(bulletin("BULLETIN.TXT"), new_mono);
    const Names kept = kept_aside_entries(board.path());
    EXPECT_EQ(hidden_entries(board.path()), kept);
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(read_file(board / kept[0]), kOldAnsi);
      fs::remove(board / kept[0]);
    }
  }
}

// What the program lets a signal do: those it ignores, or whose default is
// to be ignored, leave the run to complete.
bool run_goes_on(int signal_number) {
  return signal_number == SIGCHLD || signal_number == SIGURG || signal_number == SIGWINCH ||
         signal_number == SIGCONT || signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

// Whether a process here ends by `signal_number` raised with its default
// outcome: an emulator (qemu-user) keeps the highest real-time signals for
// itself, and they never arrive.
bool ends_a_process(int signal_number) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == signal_number;
}

// Every signal of the full set that a process can hold and be sent, that a
// test can wait out: SIGKILL and SIGSTOP cannot be held, and SIGTSTP,
// SIGTTIN and SIGTTOU stop the run instead of ending it, which would hold
// the test.
std::vector<int> signals_to_send() {
  sigset_t all;
  sigfillset(&all);
  std::vector<int> signals;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&all, s) != 1) continue;
    if (s == SIGKILL || s == SIGSTOP || s == SIGTSTP || s == SIGTTIN || s == SIGTTOU) continue;
    if (!run_goes_on(s) && !ends_a_process(s)) continue;
    signals.push_back(s);
  }
  return signals;
}

// A sanitizer's handler of a fault signal ends the process with its own
// status instead.
bool sanitizer_takes(int signal_number) {
#if defined(__SANITIZE_ADDRESS__)
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE;
#else
  (void)signal_number;
  return false;
#endif
}

// The moments within the commit of the pair at which a test raises a
// signal: the call, its nth use, a part of its path.
struct CommitMoment {
  const char* name;
  Call call;
  int nth;
  std::string path_part;
};
std::vector<CommitMoment> commit_moments(const fs::path& board) {
  return {
      {"between the renames", Call::renameat2, 1, "BULLETIN.ANS"},
      // The temporary files' flushes come first, then the directory's.
      {"before the directory's flush", Call::fsync, 3, board.string()},
  };
}

TEST_F(BulletinPair, EverySignalBetweenTheRenamesWaitsUntilThePairIsInPlace) {
  // The default outcome of several writes a core file; not here.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  for (const CommitMoment& m : commit_moments(board.path())) {
    for (const int signal_number : signals_to_send()) {
      SCOPED_TRACE(std::string(m.name) + ": " + ::strsignal(signal_number));
      put_old_bulletins();
      const ProgramResult result =
          run({{m.call, m.nth, m.path_part, 0, [signal_number] { ::raise(signal_number); }}});
      if (run_goes_on(signal_number)) {
        EXPECT_EQ(result.status, 0) << result.err;
      } else if (!sanitizer_takes(signal_number)) {
        EXPECT_EQ(result.signal, signal_number) << result.err;
      } else {
        EXPECT_NE(result.status, 0);
      }
      EXPECT_EQ(bulletin("BULLETIN.ANS"), new_ansi);
      EXPECT_EQ(bulletin("BULLETIN.TXT"), new_mono);
      EXPECT_EQ(hidden_entries(board.path()), Names{});
    }
  }
}

// The signals that stop a process (which signals_to_send leaves out) are
// held too: the run stops only once the pair is in place, and goes on when
// it is continued.
TEST_F(BulletinPair, AStopWithinTheCommitComesOnceThePairIsInPlace) {
  for (const CommitMoment& m : commit_moments(board.path())) {
    for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      SCOPED_TRACE(std::string(m.name) + ": " + ::strsignal(signal_number));
      put_old_bulletins();
      int stops = 0;
      std::optional<std::string> ansi_at_stop, mono_at_stop;
      Names hidden_at_stop;
      const ProgramResult result = faults::run_in_process(
          board.path(), {"-q"},
          {{m.call, m.nth, m.path_part, 0, [signal_number] { ::raise(signal_number); }}}, [&] {
            ++stops;
            ansi_at_stop = bulletin("BULLETIN.ANS");
            mono_at_stop = bulletin("BULLETIN.TXT");
            hidden_at_stop = hidden_entries(board.path());
          });
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(stops, 1);
      EXPECT_EQ(ansi_at_stop, new_ansi);
      EXPECT_EQ(mono_at_stop, new_mono);
      EXPECT_EQ(hidden_at_stop, Names{});
      EXPECT_EQ(bulletin("BULLETIN.TXT"), new_mono);
    }
  }
}

TEST_F(BulletinPair, InterruptionBeforeTheFirstRenameLeavesBothOld) {
  // Raised while the ANSI bulletin is still being written.
  put_old_bulletins();
  const ProgramResult result =
      run({{Call::fsync, 1, ".BULLETIN.ANS.quillory-", 0, [] { ::raise(SIGTERM); }}});
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(bulletin("BULLETIN.ANS"), kOldAnsi);
  EXPECT_EQ(bulletin("BULLETIN.TXT"), kOldMono);
  EXPECT_EQ(hidden_entries(board.path()), Names{});
}

TEST_F(BulletinPair, TemporaryFilesOfAKilledRunAreRemovedAndNothingElse) {
  put_old_bulletins();
  write_file(board / "victim", "not the run's\r\n");
  const Names stale = {".BULLETIN.ANS.quillory-a1b2c3", ".BULLETIN.TXT.quillory-zzzzzz"};
  for (const std::string& name : stale) write_file(board / name, "half a bulletin");
  const Names kept = {
      ".BULLETIN.ANS.quillory-link00",  // a link: stays, and so does its target
      ".BULLETIN.ANS.quillory-dir000",  // a directory
      ".BULLETIN.ANS.quillory-A1B2C3",  // not the pattern's letters
      ".BULLETIN.ANS.quillory-a1b2c",   // too short
      ".BULLETIN.ANS.x1b2c3",           // an older program's pattern
      ".OTHER.ANS.quillory-a1b2c3",     // another file's
  };
  fs::create_symlink("victim", board / kept[0]);
  fs::create_directory(board / kept[1]);
  for (std::size_t i = 2; i < kept.size(); ++i) write_file(board / kept[i], "keep me");

  const ProgramResult result = run({});

  EXPECT_EQ(result.status, 0) << result.err;
  Names expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hidden_entries(board.path()), expected);
  EXPECT_EQ(read_file(board / "victim"), "not the run's\r\n");
  EXPECT_EQ(bulletin("BULLETIN.ANS"), new_ansi);
}

// Runs `command` (setfacl, setfattr), telling whether it worked.
bool run_tool(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::optional<std::string> attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

TEST_F(BulletinPair, NewBulletinKeepsTheOldOnesAclAndUserAttributes) {
  put_old_bulletins();
  const std::string ansi = (board / "BULLETIN.ANS").string();
  if (!run_tool("setfattr -n user.board -v nightly '" + ansi + "'")) {
    GTEST_SKIP() << "no user.* extended attributes here (or no setfattr, package attr)";
  }
  if (!run_tool("setfacl -m u:65534:r,g::-,o::- '" + ansi + "'")) {
    GTEST_SKIP() << "no POSIX ACLs here (or no setfacl, package acl)";
  }
  const auto acl = attribute(ansi, "system.posix_acl_access");
  ASSERT_TRUE(acl);
  struct stat old_mono {};
  ASSERT_EQ(::stat((board / "BULLETIN.TXT").c_str(), &old_mono), 0);
  const mode_t mono_mode = old_mono.st_mode & 0777;
  // The monochrome bulletin has neither; its directory's default ACL must
  // not give the new one an ACL it did not have.
  ASSERT_TRUE(run_tool("setfacl -d -m u:65534:rw '" + board.path().string() + "'"));

  const ProgramResult result = run({});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(bulletin("BULLETIN.ANS"), new_ansi);
  EXPECT_EQ(attribute(ansi, "user.board"), "nightly");
  EXPECT_EQ(attribute(ansi, "system.posix_acl_access"), acl);
  EXPECT_EQ(attribute(board / "BULLETIN.TXT", "system.posix_acl_access"), std::nullopt);
  struct stat mono {};
  ASSERT_EQ(::stat((board / "BULLETIN.TXT").c_str(), &mono), 0);
  EXPECT_EQ(mono.st_mode & 0777, mono_mode);
}

TEST_F(BulletinPair, AttributeThatCannotBeCarriedOverFailsBeforeAnyRename) {
  put_old_bulletins();
  if (::setxattr((board / "BULLETIN.ANS").c_str(), "user.board", "nightly", 7, 0) != 0) {
    GTEST_SKIP() << "no user.* extended attributes here: " << std::strerror(errno);
  }
  const ProgramResult result = run({failing(Call::fsetxattr, "BULLETIN.ANS", ENOTSUP)});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "quillory: cannot carry over the extended attribute \"user.board\" of "
            "\"BULLETIN.ANS\": Operation not supported\n");
  EXPECT_EQ(bulletin("BULLETIN.ANS"), kOldAnsi);
  EXPECT_EQ(bulletin("BULLETIN.TXT"), kOldMono);
  EXPECT_EQ(hidden_entries(board.path()), Names{});
}

std::string owner_text(uid_t uid) {
  std::string text = "user " + std::to_string(uid);
  if (const passwd* entry = ::getpwuid(uid)) text += " (" + std::string(entry->pw_name) + ")";
  return text;
}

TEST_F(BulletinPair, LinkOfAnotherUserIsRefusedBeforeAnythingIsShownOrChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user (lchown)";
  struct Case {
    const char* name;
    uid_t owner;
    std::string ansi_path;  // for quillory.cfg
    std::string link;       // the link to give away, relative to the board
    std::string link_in_message;
  };
  const Case cases[] = {
      {"the bulletin itself, of a user without a name", 1001, "BULLETIN.ANS", "BULLETIN.ANS",
       "BULLETIN.ANS"},
      {"a directory on the way, of a user with a name", 65534, "pub/BULLETIN.ANS", "pub", "pub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    testing::copy_example_board(fresh.path());
    write_file(fresh / "quillory.cfg",
               testing::configuration_text("The Dusty Modem BBS", "Jane Q. Operator",
                                           "ACTIVITY.LOG", c.ansi_path, "BULLETIN.TXT"));
    write_file(fresh / "BULLETIN.TXT", kOldMono);
    fs::create_directory(fresh / "elsewhere");
    write_file(fresh / "elsewhere" / "BULLETIN.ANS", kOldAnsi);
    fs::create_symlink(c.link == "pub" ? "elsewhere" : "elsewhere/BULLETIN.ANS", fresh / c.link);
    ASSERT_EQ(::lchown((fresh / c.link).c_str(), c.owner, c.owner), 0);
    const Names before = directory_entries(fresh.path());

    const ProgramResult result = faults::run_in_process(fresh.path(), {}, {});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: the ANSI bulletin \"" + c.ansi_path +
                              "\": the symbolic link \"" + c.link_in_message + "\" belongs to " +
                              owner_text(c.owner) +
                              "; run quillory as that user or replace the link\n");
    EXPECT_EQ(result.out, "");                           // nothing was shown
    EXPECT_EQ(directory_entries(fresh.path()), before);  // no work file either
    EXPECT_EQ(read_file(fresh / "elsewhere" / "BULLETIN.ANS"), kOldAnsi);
    EXPECT_EQ(read_file(fresh / "BULLETIN.TXT"), kOldMono);
  }
}

TEST_F(BulletinPair, SomethingPutAtABulletinDuringTheRunIsNeverOpened) {
  const std::string replaced =
      "quillory: the ANSI bulletin \"BULLETIN.ANS\": another program put something in its place "
      "during the run\n";
  auto remove_then = [](std::function<void(const fs::path&)> put) {
    return [put](const fs::path& dir) {
      fs::remove(dir / "BULLETIN.ANS");
      put(dir / "BULLETIN.ANS");
    };
  };
  const auto link = [](const fs::path& at) { fs::create_symlink("victim/BULLETIN.ANS", at); };
  const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); };
  const auto directory = [](const fs::path& at) { fs::create_directory(at); };
  const auto file = [](const fs::path& at) { write_file(at, "planted\r\n"); };
  struct Case {
    const char* name;
    std::string ansi_path;
    bool old_ansi;  // yesterday's ANSI bulletin there when the run begins
    std::function<void(const fs::path&)> plant;
    std::string err;     // empty: the run completes
    std::string landed;  // where the new ANSI bulletin must then be
  };
  const Case cases[] = {
      // The old bulletin's attributes come from the file found at the
      // start, or from nothing.
      {"a link in place of the bulletin", "BULLETIN.ANS", true, remove_then(link), replaced, ""},
      {"a FIFO in place of the bulletin", "BULLETIN.ANS", true, remove_then(fifo), replaced, ""},
      {"a directory in place of the bulletin", "BULLETIN.ANS", true, remove_then(directory),
       replaced, ""},
      {"a file in place of the bulletin", "BULLETIN.ANS", true, remove_then(file), replaced, ""},
      // Where there was none, the rename replaces what was put there.
      {"a FIFO where there was none", "BULLETIN.ANS", false, remove_then(fifo), "", "BULLETIN.ANS"},
      {"a file where there was none", "BULLETIN.ANS", false, remove_then(file), "", "BULLETIN.ANS"},
      {"a directory where there was none", "BULLETIN.ANS", false, remove_then(directory),
       "quillory: cannot replace \"BULLETIN.ANS\": Is a directory\n", ""},
      // Its directory is moved away and a link to another put there: the
      // bulletin goes to the directory found at the start.
      {"a link in place of its directory", "pub/BULLETIN.ANS", true,
       [](const fs::path& dir) {
         fs::rename(dir / "pub", dir / "pub.moved");
         fs::create_symlink("victim", dir / "pub");
       },
       "", "pub.moved/BULLETIN.ANS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    testing::copy_example_board(fresh.path());
    write_file(fresh / "quillory.cfg",
               testing::configuration_text("The Dusty Modem BBS", "Jane Q. Operator",
                                           "ACTIVITY.LOG", c.ansi_path, "BULLETIN.TXT"));
    fs::create_directory(fresh / "pub");
    fs::create_directory(fresh / "victim");
    if (c.old_ansi) write_file(fresh / c.ansi_path, kOldAnsi);
    write_file(fresh / "victim" / "BULLETIN.ANS", "the log of another board\r\n");
    const fs::path dir = fresh.path();
    // Once the log is open, well after the places were found; a run that
    // opened a FIFO would wait for good, and is ended.
    const ProgramResult result =
        faults::run_in_process(dir, {"-q"}, {{Call::open, 1, "ACTIVITY.LOG", 0, [&] {
                                                ::alarm(20);
                                                c.plant(dir);
                                              }}});

    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(read_file(fresh / "victim" / "BULLETIN.ANS"), "the log of another board\r\n");
    EXPECT_EQ(directory_entries(fresh / "victim"), Names{"BULLETIN.ANS"});
    EXPECT_EQ(testing::file_bytes(fresh / "BULLETIN.TXT"),
              c.err.empty() ? std::optional<std::string>(new_mono) : std::nullopt);
    if (c.err.empty()) {
      EXPECT_EQ(testing::file_bytes(fresh / c.landed), new_ansi);
    }
    EXPECT_EQ(hidden_entries(dir), Names{});
  }
}

TEST_F(BulletinPair, FifoReplacedAfterTheStartIsNotWritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"by a link to another file",
       [](const fs::path& dir) {
         fs::remove(dir / "PIPE.ANS");
         fs::create_symlink("victim", dir / "PIPE.ANS");
       }},
      {"by a regular file",
       [](const fs::path& dir) {
         fs::remove(dir / "PIPE.ANS");
         write_file(dir / "PIPE.ANS", "planted\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    testing::copy_example_board(fresh.path());
    write_file(fresh / "quillory.cfg",
               testing::configuration_text("The Dusty Modem BBS", "Jane Q. Operator",
                                           "ACTIVITY.LOG", "PIPE.ANS", "BULLETIN.TXT"));
    ASSERT_EQ(::mkfifo((fresh / "PIPE.ANS").c_str(), 0644), 0);
    write_file(fresh / "victim", "the log of another board\r\n");
    const fs::path dir = fresh.path();
    const ProgramResult result = faults::run_in_process(
        dir, {"-q"}, {{Call::open, 1, "ACTIVITY.LOG", 0, [&] { c.plant(dir); }}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "quillory: the ANSI bulletin \"PIPE.ANS\": another program put something in its "
              "place during the run\n");
    EXPECT_EQ(read_file(fresh / "victim"), "the log of another board\r\n");
    EXPECT_EQ(testing::file_bytes(fresh / "BULLETIN.TXT"), std::nullopt);
  }
}

}  // namespace
}  // namespace quillory

#else

#define SEAM_ONLY(name) \
  POSIX_ONLY_TEST(BulletinPair, name, "the fault seam replaces C library calls of an ELF program")
SEAM_ONLY(SecondRenameThatFailsLeavesBothOldBulletinsAndNoOtherFile)
SEAM_ONLY(WithoutAnExchangeTheRunCompletesAndLeavesNoOtherFile)
SEAM_ONLY(PutBackThatFailsKeepsYesterdaysBulletinAndEveryLaterRunSaysWhere)
SEAM_ONLY(FailureAfterBothRenamesLeavesBothNewAndNoOtherFile)
SEAM_ONLY(EverySignalBetweenTheRenamesWaitsUntilThePairIsInPlace)
SEAM_ONLY(InterruptionBeforeTheFirstRenameLeavesBothOld)
SEAM_ONLY(TemporaryFilesOfAKilledRunAreRemovedAndNothingElse)
SEAM_ONLY(NewBulletinKeepsTheOldOnesAclAndUserAttributes)
SEAM_ONLY(AttributeThatCannotBeCarriedOverFailsBeforeAnyRename)
SEAM_ONLY(LinkOfAnotherUserIsRefusedBeforeAnythingIsShownOrChanged)
SEAM_ONLY(SomethingPutAtABulletinDuringTheRunIsNeverOpened)
SEAM_ONLY(FifoReplacedAfterTheStartIsNotWritten)

#endif
