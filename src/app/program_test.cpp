// End-to-end runs of the real program in a scratch directory: start-up,
// configuration, the work-file reset and how a failure ends the run.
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

#include "bulletin/grid.h"
#include "platform/file_system.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

using testing::configuration_text;
using testing::directory_entries;
using testing::read_file;
using testing::Reason;
using testing::reason_text;
using testing::run_program;
using testing::run_program_with;
using testing::TempDir;
using testing::write_file;

const std::string kTitle = testing::title_line();
const std::string kMaker = "      Top 60 download bulletins for BBS SysOps      ";
const std::string kCopyright = "Copyright (c) 2026 The Quillory Authors, MIT License";
// The snapshot drops trailing blanks.
const std::string kMakerShown = kMaker.substr(0, kMaker.find_last_not_of(" ") + 1);

// The final screen as printed when standard output is not a terminal, for a
// run that got as far as "Please wait..." and no further.
std::string title_and_analyzing_snapshot() {
  const std::string pad(17, ' ');
  return pad + kTitle + "\n\n" + pad + kMakerShown + "\n\n" + pad + kCopyright + "\n" +
         std::string(6, '\n') + std::string(23, ' ') + " Analyzing file listing," + "  " +
         "Please wait...\n";
}

std::string title_snapshot() {
  const std::string pad(17, ' ');
  return pad + kTitle + "\n\n" + pad + kMakerShown + "\n\n" + pad + kCopyright + "\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  void write_configuration(std::string_view log = "ACTIVITY.LOG") {
    write_file(dir_ / "quillory.cfg",
               configuration_text("Test Board", "Test SysOp", log, "BULLETIN.ANS", "BULLETIN.TXT"));
  }
  TempDir dir_;
};

TEST_F(ProgramTest, MissingConfigurationFailsWithClearedScreen) {
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quillory: cannot open \"quillory.cfg\" for reading: " +
                            reason_text(Reason::no_such_file) + "\n");
  EXPECT_EQ(directory_entries(dir_.path()), std::vector<std::string>{});
}

TEST_F(ProgramTest, ShortConfigurationsFailAfterClearingTheScreen) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"four lines", "a\r\nb\r\nc\r\nd\r\n",
       "quillory: cannot read \"quillory.cfg\": the file has 4 of the 5 lines it needs\n"},
      {"empty", "",
       "quillory: cannot read \"quillory.cfg\": the file has 0 of the 5 lines it needs\n"},
      {"LF line ends", "a\nb\nc\nd\ne\n",
       "quillory: cannot read \"quillory.cfg\": the file has 1 of the 5 lines it needs; its lines "
       "must end with CR LF, and it holds a line feed without a carriage return\n"},
      {"end-of-data mark after line 2",
       "a\r\nb\r\n\x1A"
       "c\r\nd\r\ne\r\n",
       "quillory: cannot read \"quillory.cfg\": the file has 2 of the 5 lines it needs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / "quillory.cfg", c.text);
    write_file(dir_ / "file2.dat", "\"left over\"\r\n");
    const auto result = run_program(dir_.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    // Nothing else happened: the leftover work file is still there.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "file2.dat"));
  }
}

TEST_F(ProgramTest, LinesAfterTheFifthAreIgnoredAndTheFifthMayLackItsLineEnd) {
  for (const std::string tail : {"BULLETIN.TXT\r\nsixth line\r\nseventh", "BULLETIN.TXT"}) {
    write_file(dir_ / "quillory.cfg", "B\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\n" + tail);
    write_file(dir_ / "ACTIVITY.LOG", "");
    const auto result = run_program(dir_.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, title_and_analyzing_snapshot());
  }
}

TEST_F(ProgramTest, LeftoverWorkFilesAreGoneBeforeTheLogIsRead) {
  write_configuration();
  for (const char* name : {"file1.dat", "file2.dat", "file3.dat", "file4.dat", "file5.dat"}) {
    write_file(dir_ / name, "\"OLD.ZIP\",7\r\n\"OTHER.ZIP\",3\r\n");
  }
  write_file(dir_ / "ACTIVITY.LOG", "SYSOP logged off at 12-01-94  22:15\r\n");
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(directory_entries(dir_.path()),
            (std::vector<std::string>{"ACTIVITY.LOG", "quillory.cfg"}));
}

TEST_F(ProgramTest, WorkFileThatCannotBeReplacedStopsTheResetWithTheTitleShowing) {
  write_configuration();
  write_file(dir_ / "ACTIVITY.LOG", "");
  write_file(dir_ / "file1.dat", "\"OLD.ZIP\"\r\n");
  // Permissions do not stop root, so the leftover is a directory.
  std::filesystem::create_directory(dir_ / "file3.dat");
  write_file(dir_ / "file5.dat", "\"OLD.ZIP\",2\r\n");
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quillory: cannot open \"file3.dat\" for writing: " +
                            reason_text(Reason::is_a_directory) + "\n");
  EXPECT_EQ(result.out, title_snapshot());
  // The files before it were reset, the ones after it were not reached.
  EXPECT_EQ(directory_entries(dir_.path()),
            (std::vector<std::string>{"ACTIVITY.LOG", "file3.dat", "file5.dat", "quillory.cfg"}));
}

TEST_F(ProgramTest, MissingLogFailsWithTheAnalyzingMessagesShowing) {
  write_configuration("NO-SUCH.LOG");
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quillory: cannot open \"NO-SUCH.LOG\" for reading: " +
                            reason_text(Reason::no_such_file) + "\n");
  EXPECT_EQ(result.out, title_and_analyzing_snapshot());
  EXPECT_EQ(directory_entries(dir_.path()), (std::vector<std::string>{"quillory.cfg"}));
}

TEST_F(ProgramTest, ConfigurationPathsKeepTheirBlanks) {
#ifdef _WIN32
  // Windows itself drops blanks at the end of a file name, so there a
  // leading blank shows that the path is used as written.
  const std::string path = " ACTIVITY.LOG";
#else
  // A trailing blank is part of the path: "ACTIVITY.LOG " is another file.
  const std::string path = "ACTIVITY.LOG ";
#endif
  write_configuration(path);
  write_file(dir_ / "ACTIVITY.LOG", "");
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quillory: cannot open \"" + path +
                            "\" for reading: " + reason_text(Reason::no_such_file) + "\n");
}

// While another run holds the directory's lock (on quillory.cfg), a run is
// refused at once: it shows nothing and changes no file. Once the lock is
// let go, a run goes ahead.
TEST_F(ProgramTest, RunIsRefusedWhileAnotherHoldsTheLockOnTheConfiguration) {
  write_configuration();
  const std::string log = "SYSOP logged off at 12-01-94  22:15\r\nDownloaded file: A.ZIP...\r\n";
  write_file(dir_ / "ACTIVITY.LOG", log);
  write_file(dir_ / "file2.dat", "\"OLD.ZIP\"\r\n");
  {
    platform::FileHandle held;
    ASSERT_FALSE(platform::open_file((dir_ / "quillory.cfg").string(),
                                     platform::OpenFor::reading_without_waiting, held));
    bool taken = false;
    ASSERT_FALSE(platform::lock_without_waiting(held.get(), taken));
    ASSERT_TRUE(taken);
    const auto before = directory_entries(dir_.path());
    const auto result = run_program(dir_.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: another quillory run is using this directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(directory_entries(dir_.path()), before);
    EXPECT_EQ(read_file(dir_ / "file2.dat"), "\"OLD.ZIP\"\r\n");
  }
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "BULLETIN.TXT"));
}

#ifndef _WIN32
// A bulletin written over the log, the configuration, the other bulletin or
// a work file would destroy it, and a log that is a work file would be
// emptied by the reset: such a configuration fails before anything else
// happens, naming both files. Devices and FIFOs may stand anywhere.
TEST_F(ProgramTest, RunFilesThatAreTheSameFileFailBeforeAnythingChanges) {
  const struct {
    const char* what;
    std::string log, ansi, mono;
    std::string message;  // empty: a run that goes ahead
  } cases[] = {
      {"ANSI bulletin on the log", "ACTIVITY.LOG", "ACTIVITY.LOG", "BULLETIN.TXT",
       "the ANSI bulletin \"ACTIVITY.LOG\" is the log"},
      {"monochrome bulletin on the log by another name", "ACTIVITY.LOG", "BULLETIN.ANS",
       "./logs/../ACTIVITY.LOG",
       "the monochrome bulletin \"./logs/../ACTIVITY.LOG\" is the log "
       "\"ACTIVITY.LOG\""},
      {"a link to the log", "ACTIVITY.LOG", "LOG.LNK", "BULLETIN.TXT",
       "the ANSI bulletin \"LOG.LNK\" is the log \"ACTIVITY.LOG\""},
      {"a hard link to the log", "ACTIVITY.LOG", "BULLETIN.ANS", "HARD.LOG",
       "the monochrome bulletin \"HARD.LOG\" is the log \"ACTIVITY.LOG\""},
      {"the configuration", "ACTIVITY.LOG", "quillory.cfg", "BULLETIN.TXT",
       "the ANSI bulletin \"quillory.cfg\" is the configuration file"},
      {"both bulletins on one path", "ACTIVITY.LOG", "BULLETIN.TXT", "BULLETIN.TXT",
       "the ANSI bulletin \"BULLETIN.TXT\" is the monochrome bulletin"},
      {"both bulletins on one new path", "ACTIVITY.LOG", "NEW.TXT", "./NEW.TXT",
       "the ANSI bulletin \"NEW.TXT\" is the monochrome bulletin \"./NEW.TXT\""},
      {"a bulletin on a work file", "ACTIVITY.LOG", "BULLETIN.ANS", "file3.dat",
       "the monochrome bulletin \"file3.dat\" is the work file \"file3.dat\""},
      {"a bulletin that is a dangling link to a work file", "ACTIVITY.LOG", "WORK.LNK",
       "BULLETIN.TXT", "the ANSI bulletin \"WORK.LNK\" is the work file \"file2.dat\""},
      {"the log a work file", "file1.dat", "BULLETIN.ANS", "BULLETIN.TXT",
       "the log \"file1.dat\" is the work file \"file1.dat\""},
      {"the log a work file by its absolute path", (dir_ / "file5.dat").string(), "BULLETIN.ANS",
       "BULLETIN.TXT",
       "the log \"" + (dir_ / "file5.dat").string() + "\" is the work file \"file5.dat\""},
      {"both bulletins a device", "ACTIVITY.LOG", "/dev/null", "/dev/null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(entry.path());
    const std::string configuration =
        configuration_text("Test Board", "Test SysOp", c.log, c.ansi, c.mono);
    write_file(dir_ / "quillory.cfg", configuration);
    const std::string log = "SYSOP logged off at 12-01-94  22:15\r\nDownloaded file: A.ZIP...\r\n";
    write_file(dir_ / "ACTIVITY.LOG", log);
    write_file(dir_ / "file1.dat", log);  // a leftover, or the log itself
    write_file(dir_ / "file5.dat", log);
    write_file(dir_ / "BULLETIN.TXT", "old\r\n");
    std::filesystem::create_symlink("ACTIVITY.LOG", dir_ / "LOG.LNK");
    std::filesystem::create_hard_link(dir_ / "ACTIVITY.LOG", dir_ / "HARD.LOG");
    std::filesystem::create_symlink("file2.dat", dir_ / "WORK.LNK");
    const auto before = directory_entries(dir_.path());
    const auto result = run_program(dir_.path());
    if (c.message.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: " + c.message + "\n");
    EXPECT_EQ(result.out, "");  // the cleared screen
    EXPECT_EQ(directory_entries(dir_.path()), before);
    EXPECT_EQ(read_file(dir_ / "ACTIVITY.LOG"), log);
    EXPECT_EQ(read_file(dir_ / "file1.dat"), log);
    EXPECT_EQ(read_file(dir_ / "BULLETIN.TXT"), "old\r\n");
    EXPECT_EQ(read_file(dir_ / "quillory.cfg"), configuration);
  }
}

#else
POSIX_ONLY_TEST_F(ProgramTest, RunFilesThatAreTheSameFileFailBeforeAnythingChanges,
                  "symbolic links (Wine makes none) and /dev/null; the Windows cases are "
                  "WindowsRun's")
#endif

// The bulletins are CP437; a name typed in a UTF-8 editor reaches callers
// as the same characters, and a byte-order mark is not part of the name.
// Paths are the system's own bytes and are never converted.
TEST_F(ProgramTest, Utf8NamesReachTheBulletinsAsCp437) {
  const struct {
    const char* what;
    std::string start;  // before the board's name
    std::string bbs_name;
    std::string sysop_name;
    std::string bbs_shown;
    std::string sysop_shown;
  } cases[] = {
      {"UTF-8 names", "",
       "Caf\xC3\xA9 \xE2\x95\x94"
       "BBS",
       "Ren\xC3\xA9"
       "e",
       "Caf\x82 \xC9"
       "BBS",
       "Ren\x82"
       "e"},
      {"byte-order mark", "\xEF\xBB\xBF", "Caf\xC3\xA9", "Plain", "Caf\x82", "Plain"},
      {"byte-order mark before ASCII", "\xEF\xBB\xBF", "Plain", "Plain", "Plain", "Plain"},
      {"already CP437", "", "Caf\x82",
       "Ren\x82"
       "e",
       "Caf\x82",
       "Ren\x82"
       "e"},
      {"not valid UTF-8", "", "Caf\xC3\xA9 \xFF", "\xC3", "Caf\xC3\xA9 \xFF", "\xC3"},
      {"a character CP437 lacks", "", "Caf\xC3\xA9 \xE2\x82\xAC", "S", "Caf\xC3\xA9 \xE2\x82\xAC",
       "S"},
  };
  const std::string log_name = "Caf\xC3\xA9.LOG";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "quillory.cfg",
               c.start + configuration_text(c.bbs_name, c.sysop_name, log_name, "BULLETIN.ANS",
                                            "BULLETIN.TXT"));
    // The log's name is UTF-8 text, as the program takes it on every system.
    write_file(dir_.path() / std::u8string(log_name.begin(), log_name.end()),
               "SYSOP logged off at 12-01-94  22:15\r\nDownloaded file: GAME.ZIP.....\r\n");
    const auto result = run_program(dir_.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The title line: its indent, the name, then the phrase or its colour.
    for (const auto& [bulletin, after_name] :
         {std::pair{"BULLETIN.TXT", " - Top 60"}, std::pair{"BULLETIN.ANS", "\x1b["}}) {
      const std::string text = read_file(dir_ / bulletin);
      EXPECT_NE(text.find(std::string(grid::kTitleIndent) + c.bbs_shown + after_name),
                std::string::npos)
          << bulletin;
      std::string sysop_field = c.sysop_shown;
      sysop_field.resize(35, ' ');
      EXPECT_NE(text.find(sysop_field), std::string::npos) << bulletin;
      EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos) << bulletin;
    }
  }
}

}  // namespace
}  // namespace quillory
