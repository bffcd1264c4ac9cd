// The real program under a file-size limit, end to end: whichever write
// meets it first (a work file in the scan, the counting or the ranking, or a
// bulletin) fails the run, which keeps what it had written and leaves
// yesterday's bulletins as they were.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/hostile_board.h"
#include "testing/log_text.h"
#include "testing/posix_only.h"
#include "testing/program_runner.h"

namespace quillory {
namespace {

using testing::Board;
using testing::download;
using testing::expect_tree;
using testing::kLogoff;
using testing::Listed;
using testing::ProgramResult;
using testing::run_program;
using testing::set_up_with_yesterdays_bulletins;
using testing::StatusScreen;
using testing::Tree;
using testing::untouched_files;
#ifndef _WIN32
using testing::count_records;
using testing::name_records;
using testing::top_records;
#endif

#ifndef _WIN32

// A file-size limit (the program ignores SIGXFSZ, so a write past it fails
// with EFBIG): the limit is chosen so that the first file to pass it is the
// one named.
TEST(HostileInputTest, FileSizeLimitAtEachKindOfWriteFailsTheRunKeepingWhatWasWritten) {
  // 300 downloads of one name: 14 bytes a record, so a limit of 2000 bytes
  // cuts the 143rd record after 12 of its bytes; the screen shows the scan
  // as it stood at that record.
  std::string many = kLogoff;
  for (int i = 0; i < 300; ++i) many += download("FOOBAR.ZIP");
  // The same with a logoff every 50 downloads: the screen shows the date of
  // the logoff before the 143rd record, not of a later one.
  std::string dated;
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 0)
      dated += "JOHN logged off at 12-0" + std::to_string(i / 50 + 1) + "-94  09:30\r\n";
    dated += download("FOOBAR.ZIP");
  }
  // 100 distinct names: file1.dat and file2.dat take 12 bytes a record,
  // file3.dat 14, so a limit of 1300 cuts file3.dat.
  std::string distinct = kLogoff;
  std::vector<std::string> distinct_names;
  std::vector<Listed> distinct_counts;
  for (int i = 100; i < 200; ++i) {
    distinct_names.push_back("D" + std::to_string(i) + ".ZIP");
    distinct_counts.push_back({distinct_names.back(), 1});
    distinct += download(distinct_names.back());
  }
  const std::string few = kLogoff + download("A.ZIP") + download("B.ZIP") + download("A.ZIP");
  const std::vector<Listed> few_counts = {{"A.ZIP", 2}, {"B.ZIP", 1}};
  const std::vector<std::string> few_names = {"A.ZIP", "B.ZIP", "A.ZIP"};
  const std::vector<std::string> few_distinct = {"A.ZIP", "B.ZIP"};

  struct Case {
    const char* name;
    std::string log;
    rlim_t limit;
    std::string failed_file;
    std::function<void(StatusScreen&)> screen;
    std::function<void(Tree&)> files;
  };
  const Case cases[] = {
      {"file1.dat in the scan", many, 2000, "file1.dat",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 143); },
       [&](Tree& t) {
         t["file1.dat"] =
             name_records(std::vector<std::string>(142, "FOOBAR.ZIP")) + "\"FOOBAR.ZIP\"";
       }},
      {"file1.dat in the scan, after several logoffs", dated, 2000, "file1.dat",
       [](StatusScreen& s) { s.scan("12-01-94", "12-03-94", 143); },
       [&](Tree& t) {
         t["file1.dat"] =
             name_records(std::vector<std::string>(142, "FOOBAR.ZIP")) + "\"FOOBAR.ZIP\"";
       }},
      {"file3.dat in the counting", distinct, 1300, "file3.dat",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 100).sorting(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(distinct_names);
         t["file2.dat"] = name_records(distinct_names);
         t["file3.dat"] = count_records(distinct_counts).substr(0, 1300);
       }},
      {"file4.dat in the ranking", few, 1000, "file4.dat",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3).sorting(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(few_names);
         t["file2.dat"] = name_records(few_distinct);
         t["file3.dat"] = count_records(few_counts);
         t["file4.dat"] = top_records(few_counts).substr(0, 1000);
       }},
      {"the monochrome bulletin", few, 2000, "BULLETIN.TXT",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3).sorting().creating(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(few_names);
         t["file2.dat"] = name_records(few_distinct);
         t["file3.dat"] = count_records(few_counts);
         t["file4.dat"] = top_records(few_counts);
       }},
      {"the ANSI bulletin", few, 3000, "BULLETIN.ANS",
       [](StatusScreen& s) { s.scan("12-01-94", "12-01-94", 3).sorting().creating(); },
       [&](Tree& t) {
         t["file1.dat"] = name_records(few_names);
         t["file2.dat"] = name_records(few_distinct);
         t["file3.dat"] = count_records(few_counts);
         t["file4.dat"] = top_records(few_counts);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    set_up_with_yesterdays_bulletins(board, c.log);
    const rlim_t limit = c.limit;
    const ProgramResult result = run_program(board.dir.path(), [limit] {
      const rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quillory: cannot write \"" + c.failed_file + "\": File too large\n");
    StatusScreen screen;
    c.screen(screen);
    EXPECT_EQ(result.out, screen.snapshot());
    Tree files = untouched_files(board, c.log);
    c.files(files);
    // The monochrome bulletin was ready, but waits for the ANSI one.
    expect_tree(board.dir.path(), files);
  }
}

#else
POSIX_ONLY_TEST(HostileInputTest, FileSizeLimitAtEachKindOfWriteFailsTheRunKeepingWhatWasWritten,
                "file-size limits")
#endif

}  // namespace
}  // namespace quillory
