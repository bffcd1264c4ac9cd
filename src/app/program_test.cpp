// End-to-end runs of the real program in a scratch directory: start-up,
// configuration, the work-file reset and how a failure ends the run.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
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
#include "testing/fault_seam.h"
#include "testing/lock_refusal.h"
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

// `text` (characters below U+0100) in units of `width` bytes, in either
// order, with no byte-order mark.
std::string wide_without_mark(std::string_view text, std::size_t width, bool little_endian) {
  std::string bytes;
  for (const char c : text) {
    std::string unit(width, '\0');
    unit[little_endian ? 0 : width - 1] = c;
    bytes += unit;
  }
  return bytes;
}

TEST_F(ProgramTest, ShortConfigurationsFailAfterClearingTheScreen) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string five = "The Board\r\nJane Q. Operator\r\nACTIVITY.LOG\r\nB.ANS\r\nB.TXT\r\n";
  const std::string wide =
      "quillory: cannot read \"quillory.cfg\": it looks like UTF-16 (or UTF-32) without a "
      "byte-order mark; save it as UTF-8\n";
  const std::string twice =
      "quillory: cannot read \"quillory.cfg\": its lines end CR CR LF: it was converted to CR LF "
      "twice\n";
  const Case cases[] = {
      {"UTF-16LE without a byte-order mark", wide_without_mark(five, 2, true), wide},
      {"UTF-16BE without a byte-order mark", wide_without_mark(five, 2, false), wide},
      {"UTF-32LE without a byte-order mark", wide_without_mark(five, 4, true), wide},
      {"UTF-32BE without a byte-order mark", wide_without_mark(five, 4, false), wide},
      {"UTF-16LE, LF line ends", wide_without_mark("B\nS\nA\nC\nD\n", 2, true), wide},
      {"CR CR LF", "The Board\r\r\nJane Q. Operator\r\r\nACTIVITY.LOG\r\r\nB.ANS\r\r\nB.TXT\r\r\n",
       twice},
      {"CR CR LF after a UTF-8 byte-order mark",
       "\xEF\xBB\xBF"
       "B\r\r\nS\r\r\nA\r\r\nC\r\r\nD\r\r\n",
       twice},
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

TEST_F(ProgramTest, ConfigurationFaultsFailNamingTheLineBeforeAnythingChanges) {
  // Five lines are read, then: an LF in a line (mixed line ends: the fifth
  // path would name a new file ending in LF, leaving the board's bulletin
  // as it was), or a control byte in a path, fails naming the line.
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::string lf =
      "holds a line feed without a carriage return; its lines must end with CR LF";
  const Case cases[] = {
      {"the fifth line ended by LF alone",
       "B\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\n",
       "line 5 (the monochrome bulletin's path) " + lf},
      {"an LF in the board's name", "B\nX\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\r\n",
       "line 1 (the board's name) " + lf},
      {"an LF and a CR after it stay in the SysOp's name",
       "B\r\nS\n\rX\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\r\n",
       "line 2 (the SysOp's name) " + lf},
      {"an LF in a line beyond the sixth's start",
       "B\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\nBULLETIN.TXT\r\nsixth\r\n",
       "line 4 (the ANSI bulletin's path) " + lf},
      {"ESC in the log's path", "B\r\nS\r\nACTIVITY\x1b[2J.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\r\n",
       "line 3 (the log's path) holds the control byte 0x1B"},
      {"a TAB in the ANSI bulletin's path",
       "B\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\t\r\nBULLETIN.TXT\r\n",
       "line 4 (the ANSI bulletin's path) holds the control byte 0x09"},
      {"DEL in the monochrome bulletin's path",
       "B\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TX\x7f\r\n",
       "line 5 (the monochrome bulletin's path) holds the control byte 0x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "quillory.cfg", c.text);
    write_file(dir / "ACTIVITY.LOG", "Downloaded file: GAME.ZIP.....\r\n");
    write_file(dir / "BULLETIN.TXT", "yesterday's\r\n");
    write_file(dir / "file2.dat", "\"left over\"\r\n");
    const auto before = directory_entries(dir.path());
    const auto result = run_program(dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quillory: cannot use \"quillory.cfg\": " + c.reason + "\n");
    EXPECT_EQ(directory_entries(dir.path()), before);
    EXPECT_EQ(read_file(dir / "BULLETIN.TXT"), "yesterday's\r\n");
  }
  // A TAB, ESC or DEL in a name is the board's own affair.
  write_file(dir_ / "quillory.cfg", configuration_text("B\t\x7f", "S\x1b", "ACTIVITY.LOG",
                                                       "BULLETIN.ANS", "BULLETIN.TXT"));
  write_file(dir_ / "ACTIVITY.LOG", "");
  EXPECT_EQ(run_program(dir_.path()).status, 0);
}

TEST_F(ProgramTest, StrayNulsOfAConfigurationAreDropped) {
  // Not UTF-16: a NUL after a one-letter name, and NULs that are not at
  // every second byte of the first line, are dropped as the reader drops
  // them; so is a NUL pattern after the first line.
  using namespace std::string_literals;
  for (const std::string& first : {"N\0\r\n"s, "Ni\0gh\0t Owl\r\n"s, "\0N\0i\0g\0ht Owl\r\n"s}) {
    SCOPED_TRACE(first);
    TempDir dir;
    write_file(dir / "quillory.cfg",
               first + "S\0y\0s\0o\0p\0\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\r\n"s);
    write_file(dir / "ACTIVITY.LOG",
               "SYSOP logged off at 12-01-94  22:15\r\nDownloaded file: GAME.ZIP.....\r\n");
    const auto result = run_program(dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string name = first.substr(0, first.size() - 2);
    std::erase(name, '\0');
    EXPECT_NE(read_file(dir / "BULLETIN.TXT").find(name + " - Top 60"), std::string::npos);
    EXPECT_NE(read_file(dir / "BULLETIN.TXT").find("Sysop"), std::string::npos);
  }
}

// `text` (code points) as UTF-16 in the order given, after its byte-order
// mark.
std::string utf16(std::u32string_view text, bool little_endian) {
  std::string bytes;
  auto unit = [&](std::uint32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  };
  unit(0xFEFF);
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return bytes;
}

TEST_F(ProgramTest, Utf16ConfigurationIsReadAsItsText) {
  // Notepad's "Unicode" in either byte order. U+221A (CP437 0xFB) is the
  // bytes 1A 22 in UTF-16LE and U+00E9 (0x82) E9 00: neither the 0x1A nor
  // the 0x00 ends or shortens anything.
  const std::u32string text =
      U"Caf\u00e9 \u221a\r\nRen\u00e9e \U0001F600\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT"
      U"\r\n";
  for (const bool little_endian : {true, false}) {
    for (const std::u32string& tail :
         {std::u32string(), std::u32string(U"sixth \xD800 line\r\n")}) {
      SCOPED_TRACE(little_endian ? "UTF-16LE" : "UTF-16BE");
      TempDir dir;
      std::string bytes = utf16(text, little_endian);
      // A lone surrogate after the fifth line is never read.
      if (!tail.empty()) bytes += utf16(tail, little_endian).substr(2);
      write_file(dir / "quillory.cfg", bytes);
      write_file(dir / "ACTIVITY.LOG",
                 "SYSOP logged off at 12-01-94  22:15\r\nDownloaded file: GAME.ZIP.....\r\n");
      const auto result = run_program(dir.path());
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string mono = read_file(dir / "BULLETIN.TXT");
      EXPECT_NE(mono.find(std::string(grid::kTitleIndent) + "Caf\x82 \xFB - Top 60"),
                std::string::npos);
      // A character CP437 lacks is "?", and costs nothing else.
      EXPECT_NE(mono.find("Ren\x82"
                          "e ?"),
                std::string::npos);
    }
  }
}

TEST_F(ProgramTest, BrokenUtf16ConfigurationFailsNamingItsByteOrder) {
  struct Case {
    const char* name;
    std::u32string text;
    bool little_endian;
    std::string cut;  // bytes added at the end, or "-" to drop the last byte
    std::string message;
  };
  const std::u32string five = U"B\r\nS\r\nACTIVITY.LOG\r\nBULLETIN.ANS\r\nBULLETIN.TXT\r\n";
  const Case cases[] = {
      {"odd length", five, true, "X",
       "cannot read \"quillory.cfg\": it is not valid UTF-16LE: its length is odd, so it ends "
       "inside a character"},
      {"odd length, cut short", U"B\r\nS\r\nA\r\nC\r\nD", false, "-",
       "cannot read \"quillory.cfg\": it is not valid UTF-16BE: its length is odd, so it ends "
       "inside a character"},
      {"lone high surrogate", U"B\xD800X\r\nS\r\nA\r\nC\r\nD\r\n", false, "",
       "cannot read \"quillory.cfg\": it is not valid UTF-16BE: it holds a lone surrogate"},
      {"lone low surrogate", U"B\r\nS\r\nA\xDC00\r\nC\r\nD\r\n", true, "",
       "cannot read \"quillory.cfg\": it is not valid UTF-16LE: it holds a lone surrogate"},
      {"high surrogate at the end", U"B\r\nS\r\nA\r\nC\r\nD\xDBFF", true, "",
       "cannot read \"quillory.cfg\": it is not valid UTF-16LE: it holds a lone surrogate"},
      // The line feed hint looks at the decoded text.
      {"LF line ends", U"B\nS\nA\nC\nD\n", true, "",
       "cannot read \"quillory.cfg\": the file has 1 of the 5 lines it needs; its lines must end "
       "with CR LF, and it holds a line feed without a carriage return"},
      {"an end-of-data mark of its own", U"B\r\nS\r\n\x1A\r\nC\r\nD\r\n", false, "",
       "cannot read \"quillory.cfg\": the file has 2 of the 5 lines it needs"},
      {"a line feed in the fifth line", U"B\r\nS\r\nA\r\nC\r\nD\nE\r\n", false, "",
       "cannot use \"quillory.cfg\": line 5 (the monochrome bulletin's path) holds a line feed "
       "without a carriage return; its lines must end with CR LF"},
      {"converted to CR LF twice", U"B\r\r\nS\r\r\nA\r\r\nC\r\r\nD\r\r\n", true, "",
       "cannot read \"quillory.cfg\": its lines end CR CR LF: it was converted to CR LF twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bytes = utf16(c.text, c.little_endian);
    if (c.cut == "-") {
      bytes.pop_back();
    } else {
      bytes += c.cut;
    }
    write_file(dir / "quillory.cfg", bytes);
    const auto result = run_program(dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: " + c.message + "\n");
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"quillory.cfg"});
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

// Replaces quillory.cfg by `replacement` as an editor saves it, through a
// rename, and tells whether that was done. On Windows it is a Windows
// program's move (Wine lets a Linux rename ignore Windows sharing).
bool replace_configuration(const std::filesystem::path& dir, std::string_view replacement) {
  write_file(dir / "quillory.new", replacement);
#ifdef _WIN32
  const auto moved = run_program_with(dir, {"/c", "move", "/y", "quillory.new", "quillory.cfg"}, {},
                                      "C:\\windows\\system32\\cmd.exe");
  std::error_code ignored;
  std::filesystem::remove(dir / "quillory.new", ignored);
  return moved.status == 0 && read_file(dir / "quillory.cfg") == replacement;
#else
  std::error_code renamed;
  std::filesystem::rename(dir / "quillory.new", dir / "quillory.cfg", renamed);
  return !renamed;
#endif
}

// While another run holds the directory's lock, a run is refused at once:
// it shows nothing and changes no file, also after quillory.cfg was
// replaced by a rename (on Windows that replacement is refused, as is
// saving the file in place). Once the lock is let go, a run goes ahead.
TEST_F(ProgramTest, RunIsRefusedWhileAnotherHoldsTheDirectorysLock) {
  write_configuration();
  const std::string log = "SYSOP logged off at 12-01-94  22:15\r\nDownloaded file: A.ZIP...\r\n";
  write_file(dir_ / "ACTIVITY.LOG", log);
  write_file(dir_ / "file2.dat", "\"OLD.ZIP\"\r\n");
  const std::string configuration = read_file(dir_ / "quillory.cfg");
  const std::filesystem::path back = std::filesystem::current_path();
  {
    std::filesystem::current_path(dir_.path());
    platform::FileHandle held;
    bool taken = false;
    platform::LockHolder holder;
    ASSERT_FALSE(platform::lock_current_directory("quillory.cfg", held, taken, holder));
    ASSERT_TRUE(taken);
    std::filesystem::current_path(back);
    const bool replaced = replace_configuration(dir_.path(), configuration);
#ifdef _WIN32
    EXPECT_FALSE(replaced) << "quillory.cfg was replaced during a run";
    write_file(dir_ / "quillory.new", configuration);
    const auto saved =
        run_program_with(dir_.path(), {"/c", "copy", "/y", "quillory.new", "quillory.cfg"}, {},
                         "C:\\windows\\system32\\cmd.exe");
    EXPECT_NE(saved.status, 0) << "quillory.cfg was saved in place during a run";
    std::filesystem::remove(dir_ / "quillory.new");
#else
    EXPECT_TRUE(replaced);
#endif
    const auto before = directory_entries(dir_.path());
    const auto result = run_program(dir_.path());
    EXPECT_EQ(result.status, 1);
#ifdef _WIN32
    EXPECT_TRUE(testing::is_lock_refusal(result.err));
#else
    // The holder is this test process, as another program would be.
    EXPECT_TRUE(testing::is_lock_refusal(result.err, ::getpid()));
#endif
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(directory_entries(dir_.path()), before);
    EXPECT_EQ(read_file(dir_ / "file2.dat"), "\"OLD.ZIP\"\r\n");
    EXPECT_EQ(read_file(dir_ / "quillory.cfg"), configuration);
  }
  // Once the lock is let go, quillory.cfg can be replaced again (so the
  // refusals above were the lock's) and a run goes ahead.
  EXPECT_TRUE(replace_configuration(dir_.path(), configuration));
  const auto result = run_program(dir_.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "BULLETIN.TXT"));
}

#ifndef _WIN32
// Any user who can read the board's directory can hold its lock (flock DIR
// sleep 1000), a shared lock too. A run on the SysOp's terminal is then
// refused before it shows anything: the terminal gets the one line, naming
// the holder, and no clear, no screen, no cursor move.
TEST_F(ProgramTest, RunRefusedByTheLockOnATerminalWritesOnlyItsLine) {
  write_configuration();
  write_file(dir_ / "ACTIVITY.LOG", "SYSOP logged off at 12-01-94  22:15\r\n");
  const int directory = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  ASSERT_EQ(::flock(directory, LOCK_SH | LOCK_NB), 0);
  const auto [status, bytes] = testing::run_on_terminal(dir_.path());
  ::close(directory);
  EXPECT_EQ(status, 1);
  ASSERT_TRUE(bytes.ends_with("\r\n")) << bytes;
  // The terminal writes each LF as CR LF.
  const std::string line = bytes.substr(0, bytes.size() - 2) + "\n";
  EXPECT_TRUE(testing::is_lock_refusal(line, ::getpid()));
}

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

// A directory the run may not read (open needs read permission, which root
// has anyway, so the seam refuses it), or a file system without flock (NFS
// refuses it on a read-only descriptor), cannot be locked: the run fails at
// once, before it shows or changes anything.
TEST_F(ProgramTest, DirectoryThatCannotBeLockedFailsTheRunBeforeAnything) {
  namespace faults = testing::faults;
  write_configuration();
  write_file(dir_ / "ACTIVITY.LOG", "SYSOP logged off at 12-01-94  22:15\r\n");
  write_file(dir_ / "file2.dat", "\"OLD.ZIP\"\r\n");
  const struct {
    faults::Call call;
    int error;
    std::string message;
  } cases[] = {
      {faults::Call::open, EACCES, "quillory: cannot lock \".\": Permission denied\n"},
      {faults::Call::flock, EBADF, "quillory: cannot lock \".\": Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto before = directory_entries(dir_.path());
    const auto result = faults::run_in_process(dir_.path(), {}, {{c.call, 1, "", c.error, {}}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(directory_entries(dir_.path()), before);
    EXPECT_EQ(read_file(dir_ / "file2.dat"), "\"OLD.ZIP\"\r\n");
  }
}

#else
POSIX_ONLY_TEST_F(ProgramTest, DirectoryThatCannotBeLockedFailsTheRunBeforeAnything,
                  "the fault seam replaces C library calls of an ELF program")
POSIX_ONLY_TEST_F(ProgramTest, RunFilesThatAreTheSameFileFailBeforeAnythingChanges,
                  "symbolic links (Wine makes none) and /dev/null; the Windows cases are "
                  "WindowsRun's")
#endif

// The bulletins are CP437; a name typed in a UTF-8 editor reaches callers
// as the same characters, each one the code page lacks as "?", and a
// byte-order mark is not part of the name. A name that is not UTF-8 is a
// DOS editor's CP437 on POSIX, and the ANSI code page's text (Notepad's
// "ANSI", 1252 under Wine) on Windows. Paths are the system's own bytes
// and are never converted.
TEST_F(ProgramTest, NamesReachTheBulletinsAsCp437) {
  struct Case {
    const char* what;
    std::string start;  // before the board's name
    std::string bbs_name;
    std::string sysop_name;
    std::string bbs_shown;
    std::string sysop_shown;
  };
  const Case cases[] = {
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
      {"characters CP437 lacks", "",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA BBS \xE2\x82\xAC",
       "Jos\xC3\xA9 e\xCC\x81",
       "?\xA2"
       "d? BBS ?",
       "Jos\x82 e?"},
#ifdef _WIN32
      {"ANSI", "", "Caf\xE9 Modem BBS", "Jos\xE9 Operator \x80", "Caf\x82 Modem BBS",
       "Jos\x82 Operator ?"},
      {"not valid UTF-8", "", "Caf\xC3\xA9 \xFF", "\xC3", "Caf?? \x98", "?"},
#else
      {"already CP437", "", "Caf\x82",
       "Ren\x82"
       "e",
       "Caf\x82",
       "Ren\x82"
       "e"},
      {"not valid UTF-8", "", "Caf\xC3\xA9 \xFF", "\xC3", "Caf\xC3\xA9 \xFF", "\xC3"},
#endif
  };
#ifdef _WIN32
  if (::GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << ::GetACP() << ", not 1252";
#endif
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
