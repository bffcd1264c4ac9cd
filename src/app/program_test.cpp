// End-to-end runs of the real program in a scratch directory: start-up,
// configuration, the work-file reset and how a failure ends the run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

using testing::configuration_text;
using testing::directory_entries;
using testing::read_file;
using testing::Reason;
using testing::reason_text;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

const std::string kTitle = "Quillory   (v 3.1)                 December 02, 1994";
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
  EXPECT_EQ(result.err, "quillory: cannot open for reading quillory.cfg: " +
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
       "quillory: cannot read quillory.cfg: the file has 4 of the 5 lines it needs\n"},
      {"empty", "", "quillory: cannot read quillory.cfg: the file has 0 of the 5 lines it needs\n"},
      {"LF line ends", "a\nb\nc\nd\ne\n",
       "quillory: cannot read quillory.cfg: the file has 1 of the 5 lines it needs; its lines "
       "must end with CR LF, and it holds a line feed without a carriage return\n"},
      {"end-of-data mark after line 2",
       "a\r\nb\r\n\x1A"
       "c\r\nd\r\ne\r\n",
       "quillory: cannot read quillory.cfg: the file has 2 of the 5 lines it needs\n"},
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
  EXPECT_EQ(result.err, "quillory: cannot open for writing file3.dat: " +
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
  EXPECT_EQ(result.err, "quillory: cannot open for reading NO-SUCH.LOG: " +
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
  EXPECT_EQ(result.err, "quillory: cannot open for reading " + path + ": " +
                            reason_text(Reason::no_such_file) + "\n");
}

}  // namespace
}  // namespace quillory

namespace quillory {
namespace {

using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

TEST(CompleteRunTest, ExampleBoardGetsBothBulletinsAndKeepsNoWorkFile) {
  TempDir dir;
  testing::copy_example_board(dir.path());
  const auto result = run_program(dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      testing::directory_entries(dir.path()),
      (std::vector<std::string>{"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"}));
  // A 19-character board name and an 8-character date.
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT").size(), 2329u + 19 + 8);
  EXPECT_EQ(read_file(dir / "BULLETIN.ANS").size(), 3648u + 2 * (19 + 8));
  const std::string pad(17, ' ');
  EXPECT_EQ(result.out, pad + "Quillory   (v 3.1)                 December 02, 1994\n\n" + pad +
                            "      Top 60 download bulletins for BBS SysOps\n\n" + pad +
                            "Copyright (c) 2026 The Quillory Authors, MIT License\n\n\n" +
                            std::string(30, ' ') + "Log Start Date Is: 12-01-94\n" +
                            std::string(30, ' ') + "Reading Data From: 12-28-94\n\n\n" +
                            std::string(22, ' ') + " Sorting file information, Please wait...\n\n" +
                            std::string(33, ' ') + "Downloads Found = 276\n\n\n\n" +
                            std::string(32, ' ') + "Creating MONO Bulletin.\n" +
                            std::string(32, ' ') + "Creating ANSI Bulletin.\n");
}

TEST(CompleteRunTest, ClosedStandardOutputDoesNotStopTheRun) {
  // A maintenance script may pipe the output into a reader that has gone:
  // the final screen cannot be written, but the run still completes.
  TempDir dir;
  testing::copy_example_board(dir.path());
#ifdef _WIN32
  const auto result = testing::run_program_with_output_closed(dir.path());
#else
  const auto result = run_program(dir.path(), [] {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(125);
    ::close(ends[0]);
    ::dup2(ends[1], 1);
  });
#endif
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "BULLETIN.TXT"));
  EXPECT_TRUE(std::filesystem::exists(dir / "BULLETIN.ANS"));
}

TEST(CompleteRunTest, DownloadsWithoutAnyNameFailPlainly) {
  TempDir dir;
  write_file(dir / "quillory.cfg",
             testing::configuration_text("B", "S", "ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT"));
  write_file(dir / "ACTIVITY.LOG", "Downloaded file: FOOBAR.ZIP   345 bytes\r\n");
  write_file(dir / "BULLETIN.TXT", "yesterday's bulletin\r\n");
  const auto result = run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no download name could be taken"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), "yesterday's bulletin\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "BULLETIN.ANS"));
}

}  // namespace
}  // namespace quillory
