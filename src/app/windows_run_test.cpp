// End-to-end runs of the Windows program on what only Windows has: drive
// letters and backslashes in quillory.cfg and after -C, names that differ
// only in case, the NUL device as a bulletin, a bulletin marked read-only,
// a bulletin a caller holds open without delete sharing, and a read-only
// leftover work file. Each failure must leave both of yesterday's bulletins
// and no temporary file behind.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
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

// A path as UTF-8 bytes, as quillory.cfg saved as UTF-8 (Notepad's
// default) or a UTF-8 command line holds it.
std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A path in the ANSI code page, as quillory.cfg saved as "ANSI" holds it.
std::string ansi_of(const fs::path& path) {
  const std::wstring wide = path.wstring();
  std::string text(wide.size() * 2, '\0');
  text.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
}

// A board in a folder whose name the ANSI code page (1252 here) cannot
// write: the paths of a quillory.cfg saved as UTF-8, with or without its
// byte-order mark, reach the files, and so do the work files and the
// current directory the run finds, in the board itself or through -C. A
// quillory.cfg saved in the ANSI code page still works for a folder that
// code page can name.
TEST(WindowsRun, BoardInAFolderWithAnyLettersRunsFromUtf8OrAnsiQuilloryCfg) {
  const struct {
    const char* what;
    fs::path folder;
    std::string bom;
    bool ansi;
  } cases[] = {
      {"UTF-8", fs::path(u8"Caf\u00e9 \u2554\u2550\u2557 board"), "", false},
      {"UTF-8 with a BOM", fs::path(u8"Caf\u00e9 \u2554\u2550\u2557 board"), "\xEF\xBB\xBF", false},
      {"ANSI", fs::path(u8"Caf\u00e9 board"), "", true},
  };
  for (const auto& c : cases) {
    // The name as the file holds it: in UTF-8 the board's name reaches the
    // bulletins as CP437's letter, in ANSI byte for byte.
    const std::string bbs_name = c.ansi ? "Caf\xE9 Board" : "Caf\xC3\xA9 Board";
    TempDir plain;
    write_file(plain / "quillory.cfg", configuration_text(bbs_name, "Wendy", "ACTIVITY.LOG",
                                                          "BULLETIN.ANS", "BULLETIN.TXT"));
    write_file(plain / "ACTIVITY.LOG", kLog);
    ASSERT_EQ(run_program(plain.path()).status, 0);
    const std::string expected_ansi = read_file(plain / "BULLETIN.ANS");
    const std::string expected_mono = read_file(plain / "BULLETIN.TXT");

    for (const bool through_option : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (through_option ? ", -C" : ", in the board"));
      TempDir dir;
      const fs::path board = dir.path() / c.folder;
      fs::create_directories(board / "logs");
      write_file(board / "logs" / "ACTIVITY.LOG", kLog);
      const std::string root = c.ansi ? ansi_of(board) : utf8_of(board);
      write_file(board / "quillory.cfg",
                 c.bom + configuration_text(bbs_name, "Wendy", root + "\\logs\\ACTIVITY.LOG",
                                            "TOP60.ANS", root + "\\TOP60.TXT"));

      TempDir elsewhere;
      const ProgramResult result =
          through_option ? run_program_with(elsewhere.path(), {"-q", "-C", utf8_of(board)})
                         : run_program_with(board, {"-q"});

      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(read_file(board / "TOP60.ANS"), expected_ansi);
      EXPECT_EQ(read_file(board / "TOP60.TXT"), expected_mono);
      EXPECT_EQ(directory_entries(board),
                (Names{"TOP60.ANS", "TOP60.TXT", "logs", "quillory.cfg"}));
      EXPECT_EQ(directory_entries(elsewhere.path()), Names{});
    }
  }
}

// In such a folder the same file by two spellings is still one file: a work
// file by its full path, and two new bulletins whose names differ in the
// case of a letter outside ASCII. The message gives the paths as
// quillory.cfg writes them, and a missing log is a missing file, not a
// missing folder.
TEST(WindowsRun, FilesInAFolderWithAnyLettersAreToldApartAndNamedAsWritten) {
  TempDir dir;
  const fs::path board = dir.path() / fs::path(u8"Caf\u00e9 \u2554\u2550\u2557 board");
  fs::create_directories(board);
  const std::string root = utf8_of(board);
  const struct {
    const char* what;
    std::string log, ansi, mono;
    std::string message;
  } cases[] = {
      {"a work file by its full path", "ACTIVITY.LOG", "BULLETIN.ANS", root + "\\FILE3.DAT",
       "the monochrome bulletin \"" + root + "\\FILE3.DAT\" is the work file \"file3.dat\""},
      {"new bulletins by another case", "ACTIVITY.LOG", "caf\xC3\xA9.ans",
       root + "\\CAF\xC3\x89.ANS",
       "the ANSI bulletin \"caf\xC3\xA9.ans\" is the monochrome bulletin \"" + root +
           "\\CAF\xC3\x89.ANS\""},
      {"a missing log", root + "\\MISSING.LOG", "BULLETIN.ANS", "BULLETIN.TXT",
       "cannot open \"" + root +
           "\\MISSING.LOG\" for reading: " + system_reason(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(board)) fs::remove_all(entry.path());
    write_file(board / "quillory.cfg",
               configuration_text("Win Board", "Wendy", c.log, c.ansi, c.mono));
    write_file(board / "ACTIVITY.LOG", kLog);

    const ProgramResult result = run_program_with(board, {"-q"});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: " + c.message + "\n");
    EXPECT_EQ(read_file(board / "ACTIVITY.LOG"), kLog);
  }
}

// "/?" and "-?" are the help, as with the system's own commands, and the
// help names the manual that the zip carries: nothing is read or written.
TEST(WindowsRun, QuestionMarkShowsTheHelpNamingTheManualInTheZip) {
  for (const char* argument : {"/?", "-?"}) {
    SCOPED_TRACE(argument);
    TempDir dir;
    set_up_board(dir.path());
    const ProgramResult result = run_program_with(dir.path(), {"-q", argument});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, usage_text("quillory-manual.txt, beside quillory.exe"));
    EXPECT_NE(result.out.find("quillory-manual.txt"), std::string::npos);
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), kOldMono);
    EXPECT_EQ(directory_entries(dir.path()),
              (Names{"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"}));
  }
}

// -C "C:\My BBS\" typed in cmd, as a SysOp's script has it: the C runtime
// hands the program C:\My BBS" (the backslash keeps the closing quote).
// The run is in that directory. With more after it on the line, the rest
// runs into the argument, and the usage error says to drop the backslash.
TEST(WindowsRun, DirectoryOptionWithABackslashBeforeTheClosingQuoteThroughCmd) {
  const Bulletins expected = plain_run_bulletins();
  TempDir dir;
  const fs::path board = dir / "My BBS";
  fs::create_directory(board);
  const std::string program = testing::native_path(QUILLORY_BINARY);
  const std::string quoted_board = "\"" + board.string() + "\\\"";
  const std::string in_cmd = "cmd.exe /c \"\"" + program + "\" ";
  TempDir elsewhere;

  set_up_board(board);
  const ProgramResult run = testing::run_windows_command(
      elsewhere.path(), "", in_cmd + "-q -C " + quoted_board + "\"", false);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(board / "BULLETIN.ANS"), expected.ansi);
  EXPECT_EQ(read_file(board / "BULLETIN.TXT"), expected.mono);
  EXPECT_EQ(directory_entries(elsewhere.path()), Names{});

  set_up_board(board);
  const ProgramResult refused = testing::run_windows_command(
      elsewhere.path(), "", in_cmd + "-C " + quoted_board + " -q\"", false);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "quillory: the directory \"" + board.string() +
                             "\" -q\" holds a double quote, kept by the backslash before it: "
                             "leave out the last backslash before the closing quote (-C \"C:\\My "
                             "BBS\"); see \"quillory --help\"\n");
  EXPECT_EQ(read_file(board / "BULLETIN.TXT"), kOldMono);
}

// A leftover work file marked read-only: the reset may not empty it, and
// the run and --check fail alike, saying why.
TEST(WindowsRun, ReadOnlyLeftoverWorkFileFailsTheRunAndTheCheckAlike) {
  TempDir dir;
  set_up_board(dir.path());
  write_file(dir / "file2.dat", "\"OLD.ZIP\"\r\n");
  ASSERT_TRUE(::SetFileAttributesW((dir / "file2.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string line = "quillory: cannot open \"file2.dat\" for writing: it is read-only\n";
  const ProgramResult check = run_program_with(dir.path(), {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, line);
  const ProgramResult run = run_program(dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, line);
  EXPECT_EQ(read_file(dir / "file2.dat"), "\"OLD.ZIP\"\r\n");
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), kOldMono);
  ASSERT_TRUE(::SetFileAttributesW((dir / "file2.dat").c_str(), FILE_ATTRIBUTE_NORMAL));
}

}  // namespace
}  // namespace quillory
#endif
