// End-to-end runs of the Windows program on what only Windows has: drive
// letters and backslashes in quillory.cfg and after -C, names that differ
// only in case, the NUL device as a bulletin, a bulletin marked read-only
// and a bulletin a caller holds open without delete sharing. Each failure
// must leave both of yesterday's bulletins and no temporary file behind.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/log_text.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::configuration_text;
using testing::directory_entries;
using testing::download;
using testing::kLogoff;
using testing::ProgramResult;
using testing::read_file;
using testing::run_program;
using testing::run_program_with;
using testing::system_reason;
using testing::TempDir;
using testing::write_file;
using Names = std::vector<std::string>;

const std::string kLog = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
const std::string kOldAnsi = "\x1b[2Jyesterday's ANSI bulletin\r\n";
const std::string kOldMono = "yesterday's monochrome bulletin\r\n";
const Names kWorkFiles = {"file1.dat", "file2.dat", "file3.dat", "file4.dat"};

// A board with the plain names, yesterday's bulletins and the log.
void set_up_board(const fs::path& dir) {
  write_file(dir / "quillory.cfg", configuration_text("Win Board", "Wendy", "ACTIVITY.LOG",
                                                      "BULLETIN.ANS", "BULLETIN.TXT"));
  write_file(dir / "ACTIVITY.LOG", kLog);
  write_file(dir / "BULLETIN.ANS", kOldAnsi);
  write_file(dir / "BULLETIN.TXT", kOldMono);
}

// The bulletins of a run of the same log on a board with the plain names.
struct Bulletins {
  std::string ansi;
  std::string mono;
};
Bulletins plain_run_bulletins() {
  TempDir dir;
  set_up_board(dir.path());
  const ProgramResult result = run_program(dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  return {read_file(dir / "BULLETIN.ANS"), read_file(dir / "BULLETIN.TXT")};
}

TEST(WindowsRun, DriveLetterAndBackslashPathsAreUsedAsWritten) {
  const Bulletins expected = plain_run_bulletins();
  TempDir dir;
  const fs::path board = dir / "board";
  fs::create_directories(board / "logs");
  fs::create_directories(board / "bulletins");
  write_file(board / "logs" / "ACTIVITY.LOG", kLog);
  // The temporary directory is a drive-letter path ("C:\\users\\...").
  const std::string root = board.string();
  ASSERT_EQ(root.substr(1, 2), ":\\") << root;
  write_file(board / "quillory.cfg",
             configuration_text("Win Board", "Wendy", root + "\\logs\\ACTIVITY.LOG",
                                root + "\\bulletins\\TOP60.ANS", "bulletins\\TOP60.TXT"));

  const ProgramResult result = run_program(board);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(board / "bulletins" / "TOP60.ANS"), expected.ansi);
  EXPECT_EQ(read_file(board / "bulletins" / "TOP60.TXT"), expected.mono);
  EXPECT_EQ(directory_entries(board / "bulletins"), (Names{"TOP60.ANS", "TOP60.TXT"}));
  EXPECT_EQ(directory_entries(board), (Names{"bulletins", "logs", "quillory.cfg"}));
}

TEST(WindowsRun, NulAsTheAnsiBulletinDiscardsItAndWritesTheOther) {
  const Bulletins expected = plain_run_bulletins();
  TempDir dir;
  write_file(dir / "quillory.cfg",
             configuration_text("Win Board", "Wendy", "ACTIVITY.LOG", "NUL", "BULLETIN.TXT"));
  write_file(dir / "ACTIVITY.LOG", kLog);

  const ProgramResult result = run_program(dir.path());

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), expected.mono);
  EXPECT_EQ(directory_entries(dir.path()), (Names{"ACTIVITY.LOG", "BULLETIN.TXT", "quillory.cfg"}));
}

// Both failures come at the monochrome bulletin, the first one written, so
// the run stops before either bulletin is replaced.
TEST(WindowsRun, BulletinThatCannotBeReplacedFailsPlainlyAndLeavesBothOfYesterdays) {
  struct Case {
    const char* name;
    bool read_only;  // else held open by a caller without delete sharing
    DWORD reason;
  };
  for (const Case c : {Case{"read-only attribute", true, ERROR_ACCESS_DENIED},
                       Case{"held open by a caller", false, ERROR_SHARING_VIOLATION}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    set_up_board(dir.path());
    const std::string mono = (dir / "BULLETIN.TXT").string();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.read_only) {
      ASSERT_TRUE(::SetFileAttributesA(mono.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      held = ::CreateFileA(mono.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }

    const ProgramResult result = run_program(dir.path());
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    ::SetFileAttributesA(mono.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot open \"BULLETIN.TXT\" for writing: " +
                              system_reason(c.reason) + "\n");
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), kOldMono);
    EXPECT_EQ(read_file(dir / "BULLETIN.ANS"), kOldAnsi);
    // The work files stay for a look at how far the run got, as after any
    // failure; no temporary file does.
    Names entries = {"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"};
    entries.insert(entries.end(), kWorkFiles.begin(), kWorkFiles.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(directory_entries(dir.path()), entries);
  }
}

// The board appends to its log while the run reads it, and may rotate it
// (its handle has delete access): the log is opened with read, write and
// delete sharing, else the open is refused while the board holds the log.
TEST(WindowsRun, LogHeldOpenForAppendingByTheBoardIsRead) {
  const Bulletins expected = plain_run_bulletins();
  TempDir dir;
  set_up_board(dir.path());
  const std::string log = (dir / "ACTIVITY.LOG").string();
  const HANDLE board = ::CreateFileA(log.c_str(), FILE_APPEND_DATA | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE);

  const ProgramResult result = run_program(dir.path());
  ::CloseHandle(board);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir / "BULLETIN.ANS"), expected.ansi);
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), expected.mono);
}

// The same file by a drive letter and backslashes, or by letters of another
// case, is the same file: a bulletin there would destroy the log or a work
// file, or the other bulletin. Such a run fails before anything changes.
TEST(WindowsRun, RunFilesThatAreOneFileBySpellingFailBeforeAnythingChanges) {
  TempDir dir;
  const std::string root = dir.path().string();
  ASSERT_EQ(root.substr(1, 2), ":\\") << root;
  const struct {
    const char* what;
    std::string ansi, mono;
    std::string message;
  } cases[] = {
      {"the log by its drive-letter path", "BULLETIN.ANS", root + "\\ACTIVITY.LOG",
       "the monochrome bulletin \"" + root + "\\ACTIVITY.LOG\" is the log \"ACTIVITY.LOG\""},
      {"the log in other letters", "activity.log", "BULLETIN.TXT",
       "the ANSI bulletin \"activity.log\" is the log \"ACTIVITY.LOG\""},
      {"a work file by its drive-letter path", "BULLETIN.ANS", root + "\\FILE3.DAT",
       "the monochrome bulletin \"" + root + "\\FILE3.DAT\" is the work file \"file3.dat\""},
      {"both bulletins on one new file", "NEW.TXT", ".\\sub\\..\\new.txt",
       "the ANSI bulletin \"NEW.TXT\" is the monochrome bulletin \".\\sub\\..\\new.txt\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    const std::string configuration =
        configuration_text("Win Board", "Wendy", "ACTIVITY.LOG", c.ansi, c.mono);
    write_file(dir / "quillory.cfg", configuration);
    write_file(dir / "ACTIVITY.LOG", kLog);
    write_file(dir / "BULLETIN.ANS", kOldAnsi);
    write_file(dir / "BULLETIN.TXT", kOldMono);

    const ProgramResult result = run_program(dir.path());

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: " + c.message + "\n");
    EXPECT_EQ(result.out, "");  // the cleared screen
    EXPECT_EQ(directory_entries(dir.path()),
              (Names{"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"}));
    EXPECT_EQ(read_file(dir / "ACTIVITY.LOG"), kLog);
    EXPECT_EQ(read_file(dir / "BULLETIN.ANS"), kOldAnsi);
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), kOldMono);
  }
}

// -C takes a Windows path: a drive letter with backslashes or slashes, here
// Wine's Z: drive onto the Linux file system.
TEST(WindowsRun, DirectoryOptionTakesADriveLetterPath) {
  const Bulletins expected = plain_run_bulletins();
  const fs::path scratch = testing::unique_directory("Z:\\tmp", "quillory-test-");
  const std::string board = (scratch / "board").string();
  std::string board_slashed = board;
  for (char& c : board_slashed) c = c == '\\' ? '/' : c;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-C", board}, {"--directory=" + board_slashed}}) {
    SCOPED_TRACE(arguments.back());
    fs::remove_all(board);
    fs::create_directory(board);
    set_up_board(board);
    TempDir elsewhere;
    const ProgramResult result = run_program_with(elsewhere.path(), arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(fs::path(board) / "BULLETIN.ANS"), expected.ansi);
    EXPECT_EQ(read_file(fs::path(board) / "BULLETIN.TXT"), expected.mono);
    EXPECT_EQ(directory_entries(elsewhere.path()), Names{});
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

}  // namespace
}  // namespace quillory
#endif
