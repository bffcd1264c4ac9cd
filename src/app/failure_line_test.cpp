// The failure line of the real program as the SysOp's terminal and cron
// mail get it: every value it names (a path, a link's target, an attribute
// name, a -C argument, an option) with its controls escaped, C1 ones
// included, and bounded however long the value is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/fault_seam.h"
#endif

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::Board;
using testing::ProgramResult;

// A failure line: one line, ended by its LF, with no control byte before
// it, neither C0 nor C1 (raw or in UTF-8).
void expect_one_clean_line(const std::string& err) {
  // An empty string must stop here: find would give npos and size() - 1 would wrap to the same
  // value, so the next check would pass.
  ASSERT_FALSE(err.empty());
  // The first LF being the last byte proves both that the line is ended and that there is only
  // one.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  // The loop stops before the last byte, since the closing LF would itself count as a control.
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto b = static_cast<unsigned char>(err[i]);
    // A byte 0x80 to 0x9F fails unless 0xC2 stands before it; that pair is left to the next check.
    // Such a byte inside a longer UTF-8 character fails too, so the cases must not expect one in
    // the line.
    EXPECT_FALSE(b < 0x20 || b == 0x7F ||
                 (b >= 0x80 && b <= 0x9F && (i == 0 || err[i - 1] != '\xC2')))
        << "byte " << i << " of " << err;
    // 0xC2 with 0x80 to 0x9F is U+0080 to U+009F (C2 9B is U+009B), while C2 A0 and above pass. A
    // 0xC2 followed by plain ASCII, a character cut short, fails as well.
    EXPECT_FALSE(b == 0xC2 && i + 1 < err.size() && static_cast<unsigned char>(err[i + 1]) <= 0x9F)
        << "byte " << i << " of " << err;
  }
}

struct ValueCase {
  const char* kind;
  // Changes the example board.
  std::function<void(Board&)> set_up;
  std::vector<std::string> arguments;
  // 2 for a command line that is refused, 1 for a run that fails.
  int status;
  // How the line starts; what follows is the system's reason.
  std::string line_start;
};

TEST(FailureLine, EveryValueItShowsIsEscapedAndBounded) {
  // Different letters at the two ends, with "m" between them, show which bytes survive: the first
  // 240 and the last 240. The number in brackets counts the bytes left out, so 240 + 20000 + 240
  // bytes show as "[20000 bytes]".
  const std::string a240(240, 'a');
  const std::string z240(240, 'z');
  // The path is captured by value because the returned function runs long after this call has
  // ended. It replaces the copied quillory.cfg, so it must run after the example board is in
  // place.
  const auto log_at = [](std::string path) {
    return [path](Board& b) {
      b.log_path = path;
      testing::write_file(b.dir / "quillory.cfg", b.configuration());
    };
  };
  const ValueCase cases[] = {
      {"a path: C1 in UTF-8",
       log_at("\xc2\x9b"
              "2J\xc2\x85.LOG"),
       {},
       1,
       R"(quillory: cannot open "\u009B2J\u0085.LOG" for reading: )"},
      {"a path over 512 bytes (1 MB)",
       log_at(a240 + std::string(1 << 20, 'm') + z240),
       {},
       1,
       "quillory: cannot open \"" + a240 + "...[1048576 bytes]..." + z240 + "\" for reading: "},
      {"an option", {}, {"--\x1b[2J\xc2\x9b"}, 2, R"(quillory: unknown option "--\x1B[2J\u009B")"},
      {"a short option", {}, {"-\x07"}, 2, R"(quillory: unknown option "-\x07")"},
      {"an option's value",
       {},
       {"--check=\x1b]0;X\x07"},
       2,
       R"(quillory: option "--check" takes no value; see)"},
      {"an argument", {}, {"-q", "\x1b[6n"}, 2, R"(quillory: unexpected argument "\x1B[6n")"},
      {"a -C argument: C1 in UTF-8",
       {},
       {"-C", "no\xc2\x9bsuch"},
       1,
       R"(quillory: no\u009Bsuch: cannot change to directory "no\u009Bsuch": )"},
      {"a -C argument over 512 bytes",
       {},
       {"-C", a240 + std::string(20000, 'm') + z240},
       1,
       "quillory: " + a240 + "...[20000 bytes]..." + z240 + ": cannot change to directory \"" +
           a240 + "...[20000 bytes]..." + z240 + "\": "},
#ifndef _WIN32
      // Windows' names are UTF-16: they hold no raw C1 byte, and no
      // control byte below 0x20.
      {"a path: raw C1",
       log_at("\x9b"
              "2J\x9d.LOG"),
       {},
       1,
       R"(quillory: cannot open "\x9B2J\x9D.LOG" for reading: )"},
      {"a -C argument: controls and raw C1",
       {},
       {"-C", "no\x1b]0;X\x07\x9bsuch"},
       1,
       R"(quillory: no\x1B]0;X\x07\x9Bsuch: cannot change to directory "no\x1B]0;X\x07\x9Bsuch": )"},
      {"a link's target",
       [](Board& b) {
         // A directory at the link's target makes the open for writing fail, and both parts of its
         // name hold a control.
         fs::create_directories(b.dir / "d\x1b[2J" / "\xc2\x9b.TXT");
         fs::create_symlink("d\x1b[2J/\xc2\x9b.TXT", b.dir / "BULLETIN.TXT");
       },
       {"-q"},
       1,
       "quillory: cannot open \"BULLETIN.TXT\" for writing: " +
           testing::reason_text(testing::Reason::is_a_directory) +
           R"( (symbolic link to "d\x1B[2J/\u009B.TXT"))"},
#endif
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Board board;
    testing::copy_example_board(board.dir.path());
    // Cases without a set_up leave the example board as copied; calling an empty std::function
    // would throw.
    if (c.set_up) c.set_up(board);
    const ProgramResult result = testing::run_program_with(board.dir.path(), c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.err.starts_with(c.line_start)) << result.err.substr(0, 2000);
    expect_one_clean_line(result.err);
    // The longest case shows its argument twice, each cut to 240 + 19 + 240 bytes, which comes to
    // 1041 with the fixed words and leaves room for the system's reason.
    EXPECT_LT(result.err.size(), 1500u);
  }
}

#ifndef _WIN32

TEST(FailureLine, AnAttributeNameIsEscaped) {
  // A user.* attribute is anybody's who can write the old bulletin; the
  // run that cannot carry it over names it without letting it steer.
  Board board;
  testing::copy_example_board(board.dir.path());
  testing::write_file(board.dir / "BULLETIN.ANS", "yesterday\r\n");
  const std::string name = "user.\x1b[2J\x1b[1;31mOWNED\xc2\x9b";
  // The attribute is set for real, so a file system that refuses it skips the test.
  if (::setxattr((board.dir / "BULLETIN.ANS").c_str(), name.c_str(), "x", 1, 0) != 0) {
    GTEST_SKIP() << "no user.* extended attributes here: " << std::strerror(errno);
  }
  namespace faults = testing::faults;
  const ProgramResult result = faults::run_in_process(
      board.dir.path(), {"-q"}, {{faults::Call::fsetxattr, 1, "BULLETIN.ANS", ENOTSUP, {}}});
  EXPECT_EQ(result.status, 1);
  // The whole line can be compared here, as the test itself chose the error.
  EXPECT_EQ(
      result.err,
      R"(quillory: cannot carry over the extended attribute "user.\x1B[2J\x1B[1;31mOWNED\u009B" of "BULLETIN.ANS": )" +
          std::string(std::strerror(ENOTSUP)) + "\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORY_ADDRESS_LIMIT_UNUSABLE "the address sanitizer reserves far more address space"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORY_ADDRESS_LIMIT_UNUSABLE "the address sanitizer reserves far more address space"
#endif
#endif
#if !defined(QUILLORY_ADDRESS_LIMIT_UNUSABLE) && defined(QUILLORY_EMULATOR)
#define QUILLORY_ADDRESS_LIMIT_UNUSABLE "the emulator reserves far more address space"
#endif

TEST(FailureLine, OutOfMemoryNamesWhatTheRunWasDoing) {
#ifdef QUILLORY_ADDRESS_LIMIT_UNUSABLE
  GTEST_SKIP() << "no address-space limit here: " << QUILLORY_ADDRESS_LIMIT_UNUSABLE;
#endif
  // 16 MB of address space: a run of the example board needs less than 8.
  const auto limited = [] {
    // Soft and hard limit alike, so the program cannot raise it again. A failed setrlimit ends the
    // child with 125, which the expected status 1 tells apart.
    const rlimit limit{16 << 20, 16 << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
  };
  std::string many_names;
  for (int i = 0; i < 300000; ++i) {
    // Counting from 1000000 keeps every name distinct and 12 characters long; at 36 bytes a line
    // the log is 10.8 MB.
    many_names += "Downloaded file: N" + std::to_string(1000000 + i) + ".ZIP.....\r\n";
  }
  struct Case {
    const char* name;
    std::string first_line;  // of quillory.cfg
    // A pointer, so that the two rows with the long log share one copy.
    const std::string* log;
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string no_log;
  // The board name, 20 MB, is larger than the whole 16 MB limit. Each input runs once in full and
  // once with -nq, where the message says "checking"; the row with -C also expects its argument in
  // front.
  const Case cases[] = {
      {"a 20 MB board name",
       std::string(20 << 20, 'A'),
       &no_log,
       {"-q"},
       "quillory: out of memory while reading quillory.cfg\n"},
      {"a 20 MB board name, checked",
       std::string(20 << 20, 'A'),
       &no_log,
       {"-nq", "-C", "."},
       "quillory: .: out of memory while checking quillory.cfg\n"},
      {"300,000 names",
       "B",
       &many_names,
       {"-q"},
       "quillory: out of memory while scanning the log\n"},
      {"300,000 names, checked",
       "B",
       &many_names,
       {"-nq"},
       "quillory: out of memory while checking the log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.bbs = c.first_line;
    board.set_up(*c.log);
    const ProgramResult result = testing::run_program_with(board.dir.path(), c.arguments, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

#else

POSIX_ONLY_TEST(FailureLine, OutOfMemoryNamesWhatTheRunWasDoing,
                "it limits the program's address space");
POSIX_ONLY_TEST(FailureLine, AnAttributeNameIsEscaped,
                "it needs user.* extended attributes and the fault seam");

#endif

}  // namespace
}  // namespace quillory
