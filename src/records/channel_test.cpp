/*
 * Checks how data pass through File and Channels: what a reader sees up to an end-of-data mark,
 * where appended bytes land, when buffered bytes reach the disk, and which opens, reads, writes
 * and deletions are refused. The tests build a file with known bytes in a temporary directory,
 * work on it through a channel or a File of their own, and compare the items read or the bytes
 * left on disk. A written file has to be closed before its bytes are compared, because a short
 * record stays in the buffer until then. Small buffers force the splits between refills that the
 * default size would hide, and pipes, sparse files and a full device stand in for conditions an
 * ordinary small file cannot give.
 */
#include "records/channel.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "testing/failure_of.h"
#include "testing/posix_only.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

using testing::failure_of;
using testing::TempDir;

// The fixture's members are destroyed in reverse order, so channels closes its files before dir
// goes. That order matters to a test that ends with a channel still open.
class ChannelTest : public ::testing::Test {
 protected:
  // Appends one record on channel 1 and gives the file's bytes afterwards.
  std::string append_record(const std::string& name, std::string_view text) {
    // The append position is worked out here, at the open, from the bytes then on disk; a file put
    // in place later would not be looked at.
    channels.open_file(dir.path(name), Channel::one, Mode::append);
    write_field_record(channels.writing(Channel::one), text);
    channels.close_file(Channel::one);
    return dir.bytes_of(name);
  }

  TempDir dir;
  Channels channels;
};

// The data are five bytes with the mark at offset 5. A buffer of 1 meets the mark in a refill of
// its own, which brings no data; a buffer of 4 meets it as the second byte of the second refill;
// the default buffer gets the whole file in one read.
TEST_F(ChannelTest, MarkInTheMiddleEndsTheData) {
  const std::string path = dir.make("file1.dat",
                                    "\"A\"\r\n\x1A"
                                    "\"B\"\r\n");
  for (std::size_t buffer : {std::size_t{1}, std::size_t{4}, File::kDefaultBufferSize}) {
    SCOPED_TRACE("buffer of " + std::to_string(buffer));
    File in(path, Mode::read, buffer);
    EXPECT_FALSE(in.at_end_of_data());
    EXPECT_EQ(read_text_item(in), "A");
    EXPECT_TRUE(in.at_end_of_data());
    // Once the mark is met, refill() returns false without touching the handle. Were it to read
    // on, the buffers of 1 and 4 would reach bytes of the "B" record here.
    EXPECT_THROW(read_text_item(in), Failure);
    EXPECT_THROW(read_number_item(in), Failure);
    EXPECT_THROW(read_line(in), Failure);
    EXPECT_TRUE(in.at_end_of_data());  // it stays at the end
  }
}

// How a file's lines end is learnt from the data as they are read, whatever
// buffer they come through: whether they hold a CR and an LF, and the
// counts of line ends; the bytes after a 0x1A are no data.
TEST_F(ChannelTest, LineEndsAreLearntFromTheDataRead) {
  // The expected counts come from looking one byte back and one byte ahead. In "a\n\rb\n\n\rc\r\n"
  // the last LF follows a CR, so three LFs are loose; their next bytes are CR, LF and CR, so none
  // is alone. An LF that ends the data is loose, but has no next byte to make it alone.
  const struct {
    const char* what;
    std::string bytes;
    bool carriage_return, line_feed;
    LineEnds ends;  // CRs, loose LFs, LFs alone
  } cases[] = {
      {"LF alone (the last one ends the data)", "a\nb\nc\n", false, true, {0, 3, 2}},
      {"CR LF", "a\r\nb\r\n", true, true, {2, 0, 0}},
      {"CR alone", "a\rb\r", true, false, {2, 0, 0}},
      {"no line end", "abc", false, false, {0, 0, 0}},
      {"empty", "", false, false, {0, 0, 0}},
      {"LF alone, a CR at the very end", "a\nb\nc\nd\r", true, true, {1, 3, 3}},
      {"LF alone, a CR after the end-of-data mark", "a\nb\n\x1A\r\n", false, true, {0, 2, 1}},
      // No line end the item reader would run together with the next.
      {"LF CR and LF LF CR", "a\n\rb\n\n\rc\r\n", true, true, {3, 3, 0}},
      {"an LF first, and an empty line", "\nA\n\nB", false, true, {0, 3, 2}},
      {"CR CR LF", "a\r\r\nb\r\r\n", true, true, {4, 0, 0}},
  };
  for (const auto& c : cases) {
    // Buffers of 1 and 3 put the two halves of a line end into different refills. In
    // "a\r\r\nb\r\r\n" a buffer of 3 ends between the second CR and its LF, so the LF counts as
    // part of a CR LF only if the state after the CR outlives the refill.
    for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, File::kDefaultBufferSize}) {
      for (const bool every : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", buffer of " + std::to_string(buffer) +
                     (every ? ", every CR" : ", CRs to compare"));
        // A new File for each combination starts with its counters and flags at zero.
        File in(dir.make("ACTIVITY.LOG", c.bytes), Mode::read_shared, buffer);
        in.watch_line_ends(every);
        while (!in.at_end_of_data()) in.advance();
        // The flags are set from the data before the mark only, so the CR behind the 0x1A in the
        // seventh case must not show here.
        EXPECT_EQ(in.seen_carriage_return(), c.carriage_return);
        EXPECT_EQ(in.seen_line_feed(), c.line_feed);
        // The loop above consumes with advance(), so every CR has been counted on the way and
        // line_ends() only caps the figure. For "a\r\nb\r\n" that gives min(2, 0 + 1) = 1; for
        // "a\nb\nc\nd\r" it gives min(1, 3 + 1) = 1.
        const LineEnds ends = in.line_ends();
        // Without every CR, they are counted until they outnumber the LFs
        // alone.
        EXPECT_EQ(ends.carriage_returns,
                  every ? c.ends.carriage_returns
                        : std::min(c.ends.carriage_returns, c.ends.line_feeds_alone + 1));
        EXPECT_EQ(ends.loose_line_feeds, c.ends.loose_line_feeds);
        EXPECT_EQ(ends.line_feeds_alone, c.ends.line_feeds_alone);
      }
    }
  }
}

// A pipe whose reading end a File takes over, as a FIFO log is read.
struct LogPipe {
  // The reading end goes into a FileHandle, which a File can take over; the writing end stays a
  // raw handle that close_writer() must close. If the POSIX pipe cannot be made, reader stays
  // unopened and write_end stays -1.
  LogPipe() {
#ifdef _WIN32
    HANDLE read_end = nullptr;
    ::CreatePipe(&read_end, &write_end, nullptr, 0);
    reader = platform::FileHandle(
        platform::Handle::from_native(reinterpret_cast<std::intptr_t>(read_end)));
#else
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
      reader = platform::FileHandle(platform::Handle::from_native(fds[0]));
      write_end = fds[1];
    }
#endif
  }
  ~LogPipe() { close_writer(); }
  // The result is dropped, so a failed write shows only as data that never arrive. In the POSIX
  // branch the "!" uses the value, because GCC warns about an ignored result even behind a plain
  // cast to void.
  void write(std::string_view bytes) {
#ifdef _WIN32
    // WriteFile needs somewhere to put the count when it gets no OVERLAPPED structure, even though
    // nobody reads it.
    DWORD put = 0;
    ::WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
#else
    (void)!::write(write_end, bytes.data(), bytes.size());
#endif
  }
  // The exchange leaves the empty value behind, so the destructor may call this again after a test
  // has closed the writer, without closing a handle twice.
  void close_writer() {
#ifdef _WIN32
    if (write_end) ::CloseHandle(std::exchange(write_end, nullptr));
#else
    if (write_end >= 0) ::close(std::exchange(write_end, -1));
#endif
  }
  platform::FileHandle reader;
#ifdef _WIN32
  HANDLE write_end = nullptr;
#else
  int write_end = -1;
#endif
};

// While the reader waits on a pipe whose writer is slow, the waiting call
// comes at the start of every wait and again at least every quarter second
// while it lasts; data there already, and the end, call nothing.
TEST_F(ChannelTest, ReadWaitingForAPipesWriterCallsBackWhileItWaits) {
  using Clock = std::chrono::steady_clock;
  LogPipe pipe;
  // The path is only a label here, since the File reads from the handle it is given. With a buffer
  // of 4, "abcd" and "more" each fill one refill.
  File in("ACTIVITY.LOG", Mode::read_shared, std::move(pipe.reader), 4);
  std::vector<Clock::time_point> calls;
  // The callback runs on the reader's own thread, inside span(), and it is also the writer: the
  // wait ends because the callback itself puts bytes into the pipe. No second thread is needed.
  in.call_while_waiting([&] {
    // The time is stored before the comparison, so that front() and back() exist on the first
    // call.
    calls.push_back(Clock::now());
    // The writer's next bytes come after some 0.7 s of waiting.
    if (calls.front() + std::chrono::milliseconds(700) <= calls.back()) pipe.write("more");
  });
  // These bytes are in the pipe before the first read, so the first look, which has a time limit
  // of 0, finds them and the callback is not reached.
  pipe.write("abcd");
  EXPECT_EQ(in.span(), "abcd");
  EXPECT_TRUE(calls.empty()) << "called although data were there";
  in.consume(4);
  EXPECT_EQ(in.span(), "more");
  // Four follows from the limit checked below: with gaps under 250 ms, two gaps cannot reach 700
  // ms, so at least three gaps, and therefore four calls, come before the write. At the usual step
  // of 100 ms there are about eight.
  ASSERT_GE(calls.size(), 4u) << "a wait of 0.7 s called back fewer than 4 times";
  for (std::size_t k = 1; k < calls.size(); ++k) {
    EXPECT_LT(calls[k] - calls[k - 1], std::chrono::milliseconds(250)) << "call " << k;
  }
  in.consume(4);
  const std::size_t before_end = calls.size();
  // The writer must be closed before the next read. Left open, the pipe would make the reader
  // wait, and the callback, now past its 700 ms, would write "more" again instead of letting the
  // data end.
  pipe.close_writer();
  EXPECT_TRUE(in.at_end_of_data());
  EXPECT_EQ(calls.size(), before_end) << "called back at the writer's end";
}

TEST_F(ChannelTest, RegularFileNeverCallsBackAsItIsRead) {
  // Nine bytes through a buffer of 2 take five refills and a sixth that finds the end, so there
  // are several reads at which a callback could have come.
  File in(dir.make("ACTIVITY.LOG", "some data"), Mode::read_shared, 2);
  int calls = 0;
  // For a regular file the function is dropped at once, not stored and left uncalled.
  in.call_while_waiting([&] { ++calls; });
  while (!in.at_end_of_data()) in.advance();
  EXPECT_EQ(calls, 0);
}

TEST_F(ChannelTest, MarkFirstAndEmptyFileAreAtTheEndAtOnce) {
  // The three contents reach the end by different ways: a read that brings nothing, a mark with
  // nothing behind it, and a mark with a whole record behind it that must stay unseen.
  const char* const contents[] = {"", "\x1A", "\x1A\"A\"\r\n"};
  for (const char* bytes : contents) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    const std::string path = dir.make("file2.dat", bytes);
    channels.open_file(path, Channel::two, Mode::read);
    File& in = channels.reading(Channel::two);
    EXPECT_TRUE(in.at_end_of_data());
    EXPECT_THROW(read_text_item(in), Failure);
    EXPECT_THROW(read_number_item(in), Failure);
    EXPECT_THROW(read_line(in), Failure);
    // The channel must be freed in each round, or the next open on it would be refused.
    channels.close_file(Channel::two);
  }
}

TEST_F(ChannelTest, SharedReadSeesTheSameData) {
  const std::string path = dir.make("activity.log", "Downloaded file: A.ZIP\r\n");
  channels.open_file(path, Channel::one, Mode::read_shared);
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "Downloaded file: A.ZIP");
  EXPECT_TRUE(channels.reading(Channel::one).at_end_of_data());
}

TEST_F(ChannelTest, AppendPositionsOnTheFirstMarkAmongTheLast128Bytes) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // once the record "B" was appended
  };
  const std::string rec_a = "\"A\"\r\n";
  const std::string rec_b = "\"B\"\r\n";
  const std::string x72(72, 'x');
  const std::string y127(127, 'y');
  // The record is five bytes long and starts on the mark. In the third case it covers the mark and
  // "0123", which leaves "456789". A 128-byte file is searched from offset 0, so a mark there is
  // found; the 201-byte file is searched from offset 73, one byte past its mark at 72.
  const Case cases[] = {
      {"no mark: at the end", rec_a, rec_a + rec_b},
      {"a final mark is overwritten", rec_a + "\x1A", rec_a + rec_b},
      // The bytes after the mark that the new record does not reach stay.
      {"a mark before the last byte", rec_a + "\x1A" + "0123456789", rec_a + rec_b + "456789"},
      {"the first of two marks", rec_a + "\x1A\x1A\x1A", rec_a + rec_b},
      {"a mark exactly 128 bytes before the end", "\x1A" + y127, rec_b + y127.substr(4)},
      {"a mark 129 bytes before the end is ignored", x72 + "\x1A" + std::string(128, 'y'),
       x72 + "\x1A" + std::string(128, 'y') + rec_b},
      {"an empty file", "", rec_b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.make("file1.dat", c.before);
    EXPECT_EQ(append_record("file1.dat", "B"), c.after);
  }
}

// A log or a work file may pass 4 GiB, and on a 32-bit system 2 GiB is
// where a 32-bit offset ends. The files here are sparse: only the bytes
// written at their end take room on the disk.
TEST_F(ChannelTest, AppendFindsItsPlaceJustBelowAndPastFourGiB) {
  // The 1 is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  struct Case {
    const char* name;
    std::uint64_t size;
    std::optional<std::uint64_t> mark;  // where a 0x1A stands
    std::uint64_t record_at;            // where "B" is appended
  };
  // The first record starts 3 bytes below the boundary and ends 2 bytes past it. In the second
  // case the searched window itself crosses 4 GiB, from 68 bytes below to 60 above, with the mark
  // in its lower part. Both marks lie within the last 128 bytes, at 80 and 60 bytes before the
  // end.
  const Case cases[] = {
      {"a file ending just below 4 GiB", k4GiB - 3, std::nullopt, k4GiB - 3},
      {"a mark just below 4 GiB in a file past it", k4GiB + 60, k4GiB - 20, k4GiB - 20},
      {"a mark past 4 GiB", k4GiB + 100, k4GiB + 40, k4GiB + 40},
      {"a file past 4 GiB without a mark", k4GiB + 7, std::nullopt, k4GiB + 7},
  };
  const std::string record = "\"B\"\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("file1.dat");
    {
      platform::FileHandle file;
      ASSERT_FALSE(platform::open_file(path, platform::OpenFor::writing, file));
      // The bytes from just before the mark (or the last 8) to the end.
      const std::uint64_t tail = std::min(c.size - 8, c.mark.value_or(c.size) - 1);
      // For the mark 20 bytes below 4 GiB, tail is 21 below and the string holds 81 bytes with the
      // mark at index 1. The 'x' ahead of the mark is what the last check reads back. Without a
      // mark, the string is just 8 bytes.
      std::string bytes(static_cast<std::size_t>(c.size - tail), 'x');
      if (c.mark) bytes[static_cast<std::size_t>(*c.mark - tail)] = kEndOfDataMark;
      // Seeking past the end of the empty file and writing there gives it its full size while only
      // the tail is written.
      ASSERT_FALSE(platform::seek_to(file.get(), tail));
      ASSERT_FALSE(platform::write_all(file.get(), bytes));
      ASSERT_FALSE(file.close());
    }
    {
      // Checks the size by itself first, so that a size cut to 32 bits shows here and not only as
      // a misplaced record.
      File in(path, Mode::read);
      EXPECT_EQ(in.size_at_open(), c.size);
    }
    channels.open_file(path, Channel::one, Mode::append);
    write_field_record(channels.writing(Channel::one), "B");
    channels.close_file(Channel::one);

    platform::FileHandle file;
    ASSERT_FALSE(platform::open_file(path, platform::OpenFor::reading, file));
    platform::FileInfo info;
    ASSERT_FALSE(platform::file_info(file.get(), info));
    // The file grows only where the record passes its old end: in the first case to 4 GiB + 2. A
    // record on a mark 60 bytes before the end leaves the size alone.
    EXPECT_EQ(info.size, std::max(c.size, c.record_at + record.size()));
    std::string around(16, '\0');
    std::size_t got = 0;
    // Reading starts one byte early, to show that the byte before the record survived. Fewer than
    // 16 bytes may be left (6 when the record ends the file), hence the resize to what was got.
    ASSERT_FALSE(platform::read_at(file.get(), c.record_at - 1, around.data(), around.size(), got));
    around.resize(got);
    EXPECT_EQ(around.substr(0, 1 + record.size()), "x" + record);
  }
}

TEST_F(ChannelTest, AppendedRecordIsReadAfterTheOldOnes) {
  dir.make("file1.dat", "\"A\"\r\n\x1A");
  // This append has to replace the mark. Written behind it, "B" and "C" would be on disk but out
  // of a reader's reach.
  append_record("file1.dat", "B");
  append_record("file1.dat", "C");
  channels.open_file(dir.path("file1.dat"), Channel::three, Mode::read);
  File& in = channels.reading(Channel::three);
  EXPECT_EQ(read_text_item(in), "A");
  EXPECT_EQ(read_text_item(in), "B");
  EXPECT_EQ(read_text_item(in), "C");
  EXPECT_TRUE(in.at_end_of_data());
}

TEST_F(ChannelTest, AppendToAMissingFileCreatesIt) {
  ASSERT_FALSE(dir.exists("file1.dat"));
  EXPECT_EQ(append_record("file1.dat", "NEW.ZIP"), "\"NEW.ZIP\"\r\n");
}

TEST_F(ChannelTest, WriteEmptiesAnExistingFile) {
  dir.make("file2.dat", "\"OLD\"\r\n");
  channels.open_file(dir.path("file2.dat"), Channel::one, Mode::write);
  // Nothing was written, so it is the open alone that emptied the file.
  channels.close_file(Channel::one);
  EXPECT_TRUE(dir.exists("file2.dat"));
  EXPECT_EQ(dir.bytes_of("file2.dat"), "");

  channels.open_file(dir.path("file2.dat"), Channel::one, Mode::write);
  write_field_record(channels.writing(Channel::one), "NEW");
  channels.close_file(Channel::one);
  EXPECT_EQ(dir.bytes_of("file2.dat"), "\"NEW\"\r\n");
}

TEST_F(ChannelTest, WritesLargerThanTheBufferAllReachTheFile) {
  std::string expected;
  {
    // A record such as "NAME1",1 with its CR LF is longer than the 7-byte buffer, so bytes must be
    // handed to the system in the middle of records.
    File out(dir.path("big.dat"), Mode::write, 7);
    for (int i = 0; i < 1000; ++i) {
      const std::string text = "NAME" + std::to_string(i);
      write_field_record(out, text, static_cast<float>(i));
      // The expected bytes come from the same record format put into a string, so a difference
      // points at the buffering and not at how numbers are written.
      append_field_record(expected, text, static_cast<float>(i));
    }
    // An explicit close reports a failed write; the destructor would swallow it and leave only a
    // mismatch below.
    out.close();
  }
  EXPECT_EQ(dir.bytes_of("big.dat"), expected);
}

TEST_F(ChannelTest, ChannelIsFreeAfterCloseForAnyMode) {
  const std::string path = dir.path("file3.dat");
  channels.open_file(path, Channel::one, Mode::write);
  write_field_record(channels.writing(Channel::one), "X", 1);
  channels.close_file(Channel::one);
  // An open on an occupied channel is refused, so each reopening here shows that the close before
  // it emptied the slot, whichever mode the file had.
  channels.open_file(path, Channel::one, Mode::read);
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "X");
  channels.close_file(Channel::one);
  channels.open_file(path, Channel::one, Mode::append);
  channels.close_file(Channel::one);
}

// Ending the run closes every open file with what was written to it.
TEST_F(ChannelTest, CloseAllKeepsWhatWasWritten) {
  channels.open_file(dir.path("file1.dat"), Channel::one, Mode::write);
  channels.open_file(dir.path("file2.dat"), Channel::two, Mode::append);
  write_field_record(channels.writing(Channel::one), "ONE");
  write_field_record(channels.writing(Channel::two), "TWO");
  // No channel is closed one by one: dropping each File runs its destructor, which writes out the
  // pending bytes.
  channels.close_all();
  EXPECT_EQ(dir.bytes_of("file1.dat"), "\"ONE\"\r\n");
  EXPECT_EQ(dir.bytes_of("file2.dat"), "\"TWO\"\r\n");
  channels.open_file(dir.path("file1.dat"), Channel::one, Mode::read);  // the channels are free
}

TEST_F(ChannelTest, DestroyedChannelsKeepWhatWasWritten) {
  {
    // The inner scope ends with the record still in the buffer, as when a failure unwinds past the
    // channels, and the destructor has to write it.
    Channels ending;
    ending.open_file(dir.path("file1.dat"), Channel::one, Mode::write);
    write_field_record(ending.writing(Channel::one), "KEPT");
  }
  EXPECT_EQ(dir.bytes_of("file1.dat"), "\"KEPT\"\r\n");
}

TEST_F(ChannelTest, OpeningForReadAMissingFileFails) {
  for (Mode mode : {Mode::read, Mode::read_shared}) {
    const std::string path = dir.path("missing.log");
    // The File's constructor throws before anything is put into the slot, which is why the channel
    // can still be used after the loop.
    const Failure failure = failure_of([&] { channels.open_file(path, Channel::one, mode); });
    EXPECT_EQ(failure.path(), path);
    EXPECT_TRUE(failure.error().is(platform::ErrorKind::not_found)) << failure.what();
    EXPECT_FALSE(dir.exists("missing.log"));
  }
  channels.open_file(dir.make("present.dat", ""), Channel::one,
                     Mode::read);  // channel 1 stayed free
}

TEST_F(ChannelTest, OpeningInAMissingDirectoryFails) {
  // Write and append create a missing file but not its directories, so all four modes fail alike.
  for (Mode mode : {Mode::read, Mode::read_shared, Mode::write, Mode::append}) {
    const std::string path = dir.path("no/such/dir/file1.dat");
    EXPECT_TRUE(failure_of([&] { channels.open_file(path, Channel::one, mode); })
                    .error()
                    .is(platform::ErrorKind::not_found));
  }
}

TEST_F(ChannelTest, OpeningADirectoryFails) {
  std::filesystem::create_directory(dir.path("file1.dat"));
  for (Mode mode : {Mode::read, Mode::write, Mode::append}) {
    const std::string path = dir.path("file1.dat");
    // Only the path is compared; the kind of error is left open here.
    EXPECT_EQ(failure_of([&] { channels.open_file(path, Channel::one, mode); }).path(), path);
  }
}

TEST_F(ChannelTest, ChannelNumbersOutsideOneToThreeFail) {
  const std::string path = dir.make("file1.dat", "");
  // The enum's underlying type is int, so these casts hold exactly 0, 4 and -1, and the range
  // check sees them as they are. It runs before the path is looked at.
  EXPECT_THROW(channels.open_file(path, static_cast<Channel>(0), Mode::read), Failure);
  EXPECT_THROW(channels.open_file(path, static_cast<Channel>(4), Mode::read), Failure);
  EXPECT_THROW(channels.reading(static_cast<Channel>(4)), Failure);
  EXPECT_THROW(channels.close_file(static_cast<Channel>(-1)), Failure);
}

TEST_F(ChannelTest, OpeningAnOpenChannelFails) {
  const std::string path = dir.make("file1.dat", "\"A\"\r\n");
  channels.open_file(path, Channel::one, Mode::read);
  // The occupied slot is noticed before the second path is touched, so the first file stays bound
  // and its reading position is kept.
  EXPECT_THROW(channels.open_file(dir.path("file2.dat"), Channel::one, Mode::write), Failure);
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "A");  // still the first file
}

TEST_F(ChannelTest, ReadingAFreeChannelOrWritingOneFails) {
  EXPECT_THROW(channels.reading(Channel::one), Failure);
  EXPECT_THROW(channels.writing(Channel::one), Failure);
}

TEST_F(ChannelTest, ReadingAWritingChannelFails) {
  for (Mode mode : {Mode::write, Mode::append}) {
    const std::string path = dir.path("file1.dat");
    channels.open_file(path, Channel::one, mode);
    // Unlike the failure for a free channel, this one can name a file, because the slot holds one.
    EXPECT_EQ(failure_of([&] { channels.reading(Channel::one); }).path(), path);
    channels.close_file(Channel::one);
  }
}

TEST_F(ChannelTest, WritingAReadingChannelFails) {
  for (Mode mode : {Mode::read, Mode::read_shared}) {
    const std::string path = dir.make("file1.dat", "\"A\"\r\n");
    channels.open_file(path, Channel::one, mode);
    EXPECT_EQ(failure_of([&] { channels.writing(Channel::one); }).path(), path);
    channels.close_file(Channel::one);
    EXPECT_EQ(dir.bytes_of("file1.dat"), "\"A\"\r\n");
  }
}

// A file open on one channel may not be opened for writing on another; the
// refused open must leave the file and the first channel as they were.
TEST_F(ChannelTest, OpeningForWriteAFileOpenElsewhereFailsAndLosesNothing) {
  const std::string records = "\"A\",1\r\n\"B\",2\r\n";
  for (Mode first : {Mode::read, Mode::read_shared, Mode::write, Mode::append}) {
    for (Mode second : {Mode::write, Mode::append}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(first)) + " then " +
                   std::to_string(static_cast<int>(second)));
      // The file is made anew for each pair of modes, since a round that writes or appends leaves
      // other bytes behind.
      const std::string path = dir.make("file3.dat", records);
      channels.open_file(path, Channel::one, first);
      // The record is still in channel one's buffer when the second open is tried, so the refusal
      // must harm neither the disk nor the pending bytes.
      if (first == Mode::write) write_field_record(channels.writing(Channel::one), "W", 3);
      if (first == Mode::append) write_field_record(channels.writing(Channel::one), "P", 4);
      // The refusal has to come before the system opens the file, because opening it for writing
      // would already empty it.
      const Failure failure = failure_of([&] { channels.open_file(path, Channel::two, second); });
      EXPECT_EQ(failure.path(), path);
      if (first == Mode::read || first == Mode::read_shared) {
        EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "A");
        EXPECT_EQ(read_number_item(channels.reading(Channel::one)), 1);
      }
      channels.close_file(Channel::one);
      // Channel one's own open decides what is kept: write had emptied the file, so only "W"
      // remains; append adds "P" behind the old records; reading changes nothing.
      const std::string expected = first == Mode::write    ? "\"W\",3\r\n"
                                   : first == Mode::append ? records + "\"P\",4\r\n"
                                                           : records;
      EXPECT_EQ(dir.bytes_of("file3.dat"), expected);
      EXPECT_THROW(channels.reading(Channel::two), Failure);  // channel 2 stayed free
    }
  }
}

TEST_F(ChannelTest, OpeningForWriteThroughAnotherNameOfAnOpenFileFails) {
  const std::string path = dir.make("file3.dat", "\"A\"\r\n");
#ifdef _WIN32
  // A hard link gives a second name without the privilege that Windows may ask for to create a
  // symbolic link.
  std::filesystem::create_hard_link(path, dir.path("other_name.dat"));
#else
  std::filesystem::create_symlink(path, dir.path("other_name.dat"));
#endif
  channels.open_file(path, Channel::one, Mode::read);
  // The names differ, so only comparing the files' identities can find the clash.
  EXPECT_THROW(channels.open_file(dir.path("other_name.dat"), Channel::two, Mode::write), Failure);
  EXPECT_EQ(dir.bytes_of("file3.dat"), "\"A\"\r\n");
}

TEST_F(ChannelTest, TheSameFileMayBeReadOnTwoChannels) {
  const std::string path = dir.make("file1.dat", "\"A\"\r\n\"B\"\r\n");
  channels.open_file(path, Channel::one, Mode::read);
  channels.open_file(path, Channel::two, Mode::read);
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "A");
  EXPECT_EQ(read_text_item(channels.reading(Channel::two)), "A");
  // Channel one goes on with its second record although channel two has read in between: each File
  // has its own buffer and position.
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "B");
}

TEST_F(ChannelTest, DeletingAnOpenFileFailsAndKeepsIt) {
  for (Mode mode : {Mode::read, Mode::write, Mode::append}) {
    const std::string path = dir.make("file4.dat", "");
    channels.open_file(path, Channel::three, mode);
    EXPECT_EQ(failure_of([&] { channels.delete_file(path); }).path(), path);
    EXPECT_TRUE(dir.exists("file4.dat"));
    channels.close_file(Channel::three);
    // The same call works once the channel is closed, so it was the open file that stood in the
    // way. The next round makes the file again.
    channels.delete_file(path);
    EXPECT_FALSE(dir.exists("file4.dat"));
  }
}

TEST_F(ChannelTest, DeletingAMissingFileFails) {
  const std::string path = dir.path("file5.dat");
  // With no file there is no identity to compare with the open channels, so the failure comes from
  // the removal itself.
  const Failure failure = failure_of([&] { channels.delete_file(path); });
  EXPECT_EQ(failure.path(), path);
  EXPECT_TRUE(failure.error().is(platform::ErrorKind::not_found)) << failure.what();
}

#ifndef _WIN32
// A full disk: the bytes are collected in the buffer, so the failure shows
// when they are handed to the system, at the latest at close.
TEST_F(ChannelTest, WriteToAFullDeviceFailsAtCloseNamingTheFile) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (Mode mode : {Mode::write, Mode::append}) {
    channels.open_file("/dev/full", Channel::one, mode);
    // These 7 bytes fit in the buffer, so the write succeeds although the device takes nothing.
    channels.writing(Channel::one).write("@CLS@\r\n");
    // The File is moved out of its slot before it is closed, so the channel is freed even though
    // the close throws. The failed flush is remembered, and the destructor does not try to write
    // again.
    const Failure failure = failure_of([&] { channels.close_file(Channel::one); });
    EXPECT_EQ(failure.path(), "/dev/full");
    EXPECT_EQ(failure.error().system_code(), ENOSPC);
    EXPECT_NE(std::string(failure.what()).find("/dev/full"), std::string::npos);
    EXPECT_THROW(channels.writing(Channel::one), Failure);  // the channel is free again
  }
}

TEST_F(ChannelTest, WriteToAFullDeviceFailsAtFlush) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  File out("/dev/full", Mode::write, 16);
  // The first 16 bytes fill the buffer; the flush that should make room for the rest fails inside
  // write(), with no close needed.
  EXPECT_EQ(failure_of([&] { out.write(std::string(100, 'x')); }).error().system_code(), ENOSPC);
}
#else
POSIX_ONLY_TEST_F(ChannelTest, WriteToAFullDeviceFailsAtCloseNamingTheFile, "/dev/full")
POSIX_ONLY_TEST_F(ChannelTest, WriteToAFullDeviceFailsAtFlush, "/dev/full")

// The board keeps its log open and appends to it while the scan reads it,
// and may rotate it (rename or delete it) then; only the shared read lets
// it. Other files are not to be deleted under the run.
TEST_F(ChannelTest, SharedReadLetsTheBoardAppendRenameAndDeleteTheLog) {
  const std::string log = dir.make("ACTIVITY.LOG", "\"A\"\r\n");
  channels.open_file(log, Channel::one, Mode::read_shared);
  // The share flags must allow reading, because the channel already holds the file open for that,
  // and the open succeeds only if the channel's handle in turn lets others write.
  const HANDLE board =
      ::CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD put = 0;
  EXPECT_TRUE(::WriteFile(board, "\"B\"\r\n", 5, &put, nullptr));
  ::CloseHandle(board);
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "A");
  // Opening for reading fetches no data, so the first refill comes after the other handle's write
  // and brings both records.
  EXPECT_EQ(read_text_item(channels.reading(Channel::one)), "B");
  const std::string rotated = dir.path("ACTIVITY.OLD");
  // Windows renames or deletes an open file only when its open handles share deletion. The
  // appending handle does not, so it had to be closed first; the channel's is still open.
  EXPECT_TRUE(::MoveFileA(log.c_str(), rotated.c_str())) << ::GetLastError();
  EXPECT_TRUE(::DeleteFileA(rotated.c_str())) << ::GetLastError();
  channels.close_file(Channel::one);

  const std::string work = dir.make("file1.dat", "\"A\"\r\n");
  channels.open_file(work, Channel::one, Mode::read);
  // A plain read does not share deletion, so the system itself refuses this call while the channel
  // is open.
  EXPECT_FALSE(::DeleteFileA(work.c_str()));
  channels.close_file(Channel::one);
  EXPECT_TRUE(dir.exists("file1.dat"));
}
#endif

}  // namespace
}  // namespace quillory
