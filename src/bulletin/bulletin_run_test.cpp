// Both bulletins as the real program leaves them on a board's disk: complete
// runs on small logs whose ranking can be worked out by hand, and bulletin
// writes that fail at the device, the directory or a file-size limit. After a
// failure yesterday's bulletins must be there byte for byte, nothing of the
// new one may stay behind, and the work files stay for a look at how far
// the run got.
//
// The runs that could touch a system device run unprivileged: a root run
// with a fault in the replacement could otherwise rename a regular file over
// /dev/full.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/mono_bulletin.h"
#include "testing/board.h"
#include "testing/bulletin_input.h"
#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"
#include "testing/version_texts.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::Board;
using testing::cat;
using testing::directory_entries;
using testing::download;
using testing::kLogoff;
using testing::lines_of;
using testing::ProgramResult;
using testing::Ranked;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::today;
using testing::top_table;
using testing::write_file;

using Names = std::vector<std::string>;

#ifndef _WIN32
mode_t permissions_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A caller reading a bulletin, a few bytes at a time, straight from the file.
class Reader {
 public:
  explicit Reader(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~Reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Up to `most` bytes from where the caller is.
  std::string read(std::size_t most) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < most) {
      const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, most - bytes.size()));
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int fd_;
};

// For run_program's child: a root run goes on as nobody.
void drop_privileges() {
  if (!testing::drop_to_nobody()) ::_exit(125);
}

#endif

// The bulletins the program's own builders give for a ranking on `board`,
// rows 1 to ranked.size() in order.
std::string mono_for(const Board& board, std::string_view since,
                     const std::vector<Ranked>& ranked) {
  return mono_bulletin_text(board.bbs, since, top_table(ranked), board.sysop);
}
std::string ansi_for(const Board& board, std::string_view since,
                     const std::vector<Ranked>& ranked) {
  return ansi_bulletin_text(board.bbs, since, top_table(ranked), board.sysop);
}

// Four names, one of them longer than the 12 characters a bulletin prints,
// with counts 1, 3, 1 and 2 in the order of their first download. The
// ranking's selection sort moves DOOM19S.ZIP to the top by exchanging it
// with WOLF3D.ZIP, then ARJ241.EXE with WOLF3D.ZIP again, so the two names
// counted once end in the order LONGNAMES, WOLF3D: not the log's.
TEST(BulletinRun, CompleteRunReplacesLongerBulletinsWithTheCellsTheLogImplies) {
  Board board;
  // No blank after the ":" leaves room for 13 characters of name.
  const std::string long_name = "Downloaded file:LONGNAMES.ZIP..............\r\n";
  board.set_up(cat({kLogoff, download("WOLF3D.ZIP"), download("DOOM19S.ZIP"), long_name,
                    download("ARJ241.EXE"), download("DOOM19S.ZIP"), download("ARJ241.EXE"),
                    download("DOOM19S.ZIP")}));
  // Yesterday's bulletins, longer than today's, with permission bits of the
  // board's choosing.
  write_file(board.dir / "BULLETIN.ANS", std::string(10000, 'A'));
  write_file(board.dir / "BULLETIN.TXT", std::string(8000, 'M'));
#ifndef _WIN32
  fs::permissions(board.dir / "BULLETIN.ANS", static_cast<fs::perms>(0640));
  fs::permissions(board.dir / "BULLETIN.TXT", static_cast<fs::perms>(0604));
#endif

  const ProgramResult result = run_program(board.dir.path());

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(directory_entries(board.dir.path()),
            (Names{"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"}));
  const std::string mono = read_file(board.dir / "BULLETIN.TXT");
  const std::string ansi = read_file(board.dir / "BULLETIN.ANS");
  EXPECT_EQ(mono.size(), 2329u + 13 + 8);
  EXPECT_EQ(ansi.size(), 3648u + 2 * (13 + 8));
#ifndef _WIN32
  EXPECT_EQ(permissions_of(board.dir / "BULLETIN.ANS"), 0640u);
  EXPECT_EQ(permissions_of(board.dir / "BULLETIN.TXT"), 0604u);
#endif

  // The cells, by hand: rows 1 to 4 fill the first column of the first grid.
  const std::string bar = "\xB3";
  const std::string empty_cell(24, ' ');
  auto mono_line = [&](std::string_view first_cell) {
    return cat({" ", bar, first_cell, bar, empty_cell, bar, empty_cell, bar});
  };
  const std::vector<std::string> mono_lines = lines_of(mono);
  ASSERT_EQ(mono_lines.size(), 34u);
  EXPECT_EQ(mono_lines[0], "  Night Owl BBS - Top 60 Downloaded Files Since 12-01-94");
  EXPECT_EQ(mono_lines[4], mono_line(" DOOM19S.ZIP       3    "));
  EXPECT_EQ(mono_lines[5], mono_line(" ARJ241.EXE        2    "));
  EXPECT_EQ(mono_lines[6], mono_line(" LONGNAMES.ZI      1    "));
  EXPECT_EQ(mono_lines[7], mono_line(" WOLF3D.ZIP        1    "));
  EXPECT_EQ(mono_lines[8], mono_line(empty_cell));
  EXPECT_EQ(mono_lines[19], mono_line(empty_cell));
  EXPECT_EQ(mono_lines[30],
            testing::product_name() + "  SysOp: Olive Operator" + std::string(21, ' '));

  const std::string esc = "\x1B[";
  const std::string ansi_empty_cell =
      cat({esc, "33m", std::string(18, ' '), esc, "37m", std::string(5, ' '), esc, "34m", bar});
  auto ansi_line = [&](int row, std::string_view name, std::string_view count) {
    return cat({esc, std::to_string(row), "H ", bar, " ", esc, "33m", name, esc, "37m", count, esc,
                "34m", bar, " ", ansi_empty_cell, " ", ansi_empty_cell});
  };
  const std::vector<std::string> ansi_lines = lines_of(ansi);
  ASSERT_EQ(ansi_lines.size(), 35u);
  EXPECT_EQ(ansi_lines[1], cat({esc, "2H", esc, "1;37m  Night Owl BBS", esc,
                                "1;36m - Top 60 Downloaded Files Since ", esc, "1;33m12-01-94"}));
  EXPECT_EQ(ansi_lines[5], ansi_line(6, "DOOM19S.ZIP       ", "3    "));
  EXPECT_EQ(ansi_lines[6], ansi_line(7, "ARJ241.EXE        ", "2    "));
  EXPECT_EQ(ansi_lines[7], ansi_line(8, "LONGNAMES.ZI      ", "1    "));
  EXPECT_EQ(ansi_lines[8], ansi_line(9, "WOLF3D.ZIP        ", "1    "));
  EXPECT_EQ(ansi_lines[9], ansi_line(10, std::string(18, ' '), std::string(5, ' ')));
  EXPECT_EQ(ansi_lines[22], ansi_line(6, std::string(18, ' '), std::string(5, ' ')));

  // And every other byte as the builders give it for that ranking.
  const std::vector<Ranked> ranked = {
      {"DOOM19S.ZIP", "3"}, {"ARJ241.EXE", "2"}, {"LONGNAMES.ZIP", "1"}, {"WOLF3D.ZIP", "1"}};
  EXPECT_EQ(mono, mono_for(board, "12-01-94", ranked));
  EXPECT_EQ(ansi, ansi_for(board, "12-01-94", ranked));
}

TEST(BulletinRun, CompleteRunsLeaveTheBulletinsAndAThinnedListOnly) {
  // 201 names, the first ten downloaded twice: one thinning pass keeps
  // those ten, in their first download's order, and file5.dat stays.
  std::string thinned_log = kLogoff;
  std::vector<Ranked> kept;
  std::string kept_records;
  for (int i = 1; i <= 201; ++i) thinned_log += download("N" + std::to_string(i) + ".ZIP");
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "N" + std::to_string(i) + ".ZIP";
    thinned_log += download(name);
    kept.push_back({name, "2"});
    kept_records += cat({"\"", name, "\",2\r\n"});
  }

  struct Case {
    const char* name;
    std::string log;
    bool today;  // no logoff line: the title says the day of the run
    std::vector<Ranked> ranked;
    std::string file5;  // empty: none stays
  };
  const Case cases[] = {
      {"a log without a logoff line",
       download("ONLY.ZIP") + download("ONLY.ZIP"),
       true,
       {{"ONLY.ZIP", "2"}},
       ""},
      {"201 names: one thinning pass", thinned_log, false, kept, kept_records},
  };
#ifndef _WIN32
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.set_up(c.log);

    const ProgramResult result = run_program(board.dir.path());

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    Names expected = {"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"};
    if (!c.file5.empty()) expected.insert(expected.begin() + 3, "file5.dat");
    EXPECT_EQ(directory_entries(board.dir.path()), expected);
    if (!c.file5.empty()) {
      EXPECT_EQ(read_file(board.dir / "file5.dat"), c.file5);
    }
    const std::string since = c.today ? today() : "12-01-94";
    EXPECT_EQ(read_file(board.dir / "BULLETIN.TXT"), mono_for(board, since, c.ranked));
    EXPECT_EQ(read_file(board.dir / "BULLETIN.ANS"), ansi_for(board, since, c.ranked));
#ifndef _WIN32
    // New bulletins are as readable as any file the board's user creates.
    EXPECT_EQ(permissions_of(board.dir / "BULLETIN.TXT"), 0666 & ~umask_now);
    EXPECT_EQ(permissions_of(board.dir / "BULLETIN.ANS"), 0666 & ~umask_now);
#endif
  }
}

#ifndef _WIN32
// A caller in the middle of reading yesterday's bulletins when the run
// replaces them reads them to their end as they were; the next caller gets
// today's.
TEST(BulletinRun, CallerReadingYesterdaysBulletinsDuringTheRunReadsThemWhole) {
  Board board;
  board.set_up(kLogoff + download("READ.ZIP"));
  const std::string old_ansi = "\x1B[2J" + std::string(6000, 'a') + "\r\n";
  const std::string old_mono = std::string(6000, 'm') + "\r\n";
  write_file(board.dir / "BULLETIN.ANS", old_ansi);
  write_file(board.dir / "BULLETIN.TXT", old_mono);
  // The callers have read the first 100 bytes when the run starts (plain
  // reads: a buffered stream would already hold the whole file).
  Reader ansi_reader(board.dir / "BULLETIN.ANS");
  Reader mono_reader(board.dir / "BULLETIN.TXT");
  std::string ansi_seen = ansi_reader.read(100);
  std::string mono_seen = mono_reader.read(100);

  const ProgramResult result = run_program(board.dir.path());
  ASSERT_EQ(result.status, 0) << result.err;

  ansi_seen += ansi_reader.read(100000);
  mono_seen += mono_reader.read(100000);
  EXPECT_TRUE(ansi_seen == old_ansi) << "the caller read " << ansi_seen.size() << " bytes";
  EXPECT_TRUE(mono_seen == old_mono) << "the caller read " << mono_seen.size() << " bytes";
  EXPECT_EQ(read_file(board.dir / "BULLETIN.ANS"),
            ansi_for(board, "12-01-94", {{"READ.ZIP", "1"}}));
  EXPECT_EQ(read_file(board.dir / "BULLETIN.TXT"),
            mono_for(board, "12-01-94", {{"READ.ZIP", "1"}}));
}

// Each failure comes while one bulletin is written; the board's other
// files, the bulletin written before it and the work files are checked
// entry by entry.
// Both bulletins are put in place together or not at all: a failure while
// either is written leaves both of yesterday's, and no temporary file of the
// one that was ready.
TEST(BulletinRun, FailedBulletinLeavesBothOfYesterdaysAndTheWorkFiles) {
  const std::string log = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<Ranked> ranked = {{"A.ZIP", "2"}, {"B.ZIP", "1"}};
  const std::string old_ansi = "\x1B[2Jyesterday's ANSI bulletin\r\n";
  const std::string old_mono = "yesterday's monochrome bulletin\r\n";
  const Names work_files = {"file1.dat", "file2.dat", "file3.dat", "file4.dat"};

  struct Case {
    const char* name;
    std::string ansi_path;
    std::string mono_path;
    std::function<void(const fs::path&)> prepare;
    rlim_t size_limit;  // 0: none
    std::string err;
    Names entries;            // of the board's directory besides the work files
    std::string link_target;  // of ANSI.LNK, when the case makes it
  };
  const Case cases[] = {
      // Written in place, as any program writes a device: the write fails.
      {"ANSI bulletin behind a link to the full device", "ANSI.LNK", "BULLETIN.TXT",
       [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "ANSI.LNK"); }, 0,
       "quillory: cannot write \"ANSI.LNK\": No space left on device (symbolic link to "
       "\"/dev/full\")\n",
       Names{"ACTIVITY.LOG", "ANSI.LNK", "BULLETIN.ANS", "BULLETIN.TXT", "quillory.cfg"},
       "/dev/full"},
      // Nothing may be left inside the directory; the ANSI bulletin is never
      // reached.
      {"monochrome bulletin path that is a directory", "BULLETIN.ANS", "BULLETINS",
       [](const fs::path& dir) { fs::create_directory(dir / "BULLETINS"); }, 0,
       "quillory: cannot open \"BULLETINS\" for writing: Is a directory\n",
       Names{"ACTIVITY.LOG", "BULLETIN.ANS", "BULLETIN.TXT", "BULLETINS", "quillory.cfg"}, ""},
      // The work files (file4.dat, the largest, holds 1080 bytes) and the
      // monochrome bulletin (2350 bytes) fit below the limit, the ANSI one
      // (3690 bytes) does not. Its
      // temporary file is made beside the link's target, in bulletins/, and
      // must be gone from there.
      {"file-size limit on the ANSI bulletin behind a link into another directory", "ANSI.LNK",
       "BULLETIN.TXT",
       [&](const fs::path& dir) {
         fs::create_directory(dir / "bulletins");
         write_file(dir / "bulletins" / "TOP60.ANS", old_ansi);
         fs::permissions(dir / "bulletins" / "TOP60.ANS", static_cast<fs::perms>(0640));
         fs::create_symlink("bulletins/TOP60.ANS", dir / "ANSI.LNK");
       },
       3000,
       "quillory: cannot write \"ANSI.LNK\": File too large (symbolic link to "
       "\"bulletins/TOP60.ANS\")\n",
       Names{"ACTIVITY.LOG", "ANSI.LNK", "BULLETIN.ANS", "BULLETIN.TXT", "bulletins",
             "quillory.cfg"},
       "bulletins/TOP60.ANS"},
  };
  const Names dev_before = directory_entries("/dev");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.ansi_path = c.ansi_path;
    board.mono_path = c.mono_path;
    board.set_up(log);
    write_file(board.dir / "BULLETIN.ANS", old_ansi);
    write_file(board.dir / "BULLETIN.TXT", old_mono);
    c.prepare(board.dir.path());
    board.give_to_nobody();
    const rlim_t limit = c.size_limit;

    const ProgramResult result = run_program(board.dir.path(), [limit] {
      drop_privileges();
      if (limit != 0) {
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(124);
      }
    });

    ASSERT_NE(result.status, 125) << "the run could not become the user nobody";
    ASSERT_NE(result.status, 127) << "the user nobody cannot run " << QUILLORY_BINARY;
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    Names entries = c.entries;
    entries.insert(entries.end(), work_files.begin(), work_files.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(directory_entries(board.dir.path()), entries);
    EXPECT_EQ(read_file(board.dir / "BULLETIN.TXT"), old_mono);
    EXPECT_EQ(read_file(board.dir / "BULLETIN.ANS"), old_ansi);
    if (fs::is_directory(board.dir / "BULLETINS")) {
      EXPECT_EQ(directory_entries(board.dir / "BULLETINS"), Names{});
    }
    if (fs::is_directory(board.dir / "bulletins")) {
      EXPECT_EQ(directory_entries(board.dir / "bulletins"), Names{"TOP60.ANS"});
      EXPECT_EQ(read_file(board.dir / "bulletins" / "TOP60.ANS"), old_ansi);
      EXPECT_EQ(permissions_of(board.dir / "bulletins" / "TOP60.ANS"), 0640u);
    }
    if (!c.link_target.empty()) {
      EXPECT_EQ(fs::read_symlink(board.dir / "ANSI.LNK"), c.link_target);
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(directory_entries("/dev"), dev_before);
}
#else
POSIX_ONLY_TEST(BulletinRun, CallerReadingYesterdaysBulletinsDuringTheRunReadsThemWhole,
                "a file replaced under its reader; on Windows a bulletin held open without "
                "delete sharing is not replaced (WindowsRun.BulletinHeldOpenByACaller...)")
POSIX_ONLY_TEST(BulletinRun, FailedBulletinLeavesYesterdaysAndTheWorkFiles,
                "/dev/full, symbolic links, file-size limits and the user nobody; the Windows "
                "failures are WindowsRun's")
#endif

}  // namespace
}  // namespace quillory
