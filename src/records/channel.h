// Files as the program sees them: a numbered channel bound to one open file
// in one of four modes, read and written sequentially through a buffer.
//
// Reading sees the file's data, which end at the first byte 0x1A or at the
// physical end of the file, whichever comes first; once a read has met the
// 0x1A, every later read sees the end of data. Writing adds bytes after the
// position at which the file was opened; pending bytes reach the file at
// the latest when it is closed, or when the channel is destroyed during the
// unwinding of a failure, so that what was written stays on disk.
//
// Every operation that cannot do its job throws Failure naming the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "records/work_file_registry.h"

namespace quillory {

// How a file's lines end, over its data (the bytes before its first 0x1A).
struct LineEnds {
  // Every CR, when every one was asked for (see File::watch_line_ends);
  // else counted only until they outnumber line_feeds_alone, which is all a
  // comparison of the two needs.
  std::uint64_t carriage_returns = 0;
  // LFs that do not come right after a CR.
  std::uint64_t loose_line_feeds = 0;
  // Of those, the ones with more of the line after them (neither a CR nor
  // an LF next): where the item reader, which ends items at CR, runs two
  // lines into one.
  std::uint64_t line_feeds_alone = 0;
  friend bool operator==(const LineEnds&, const LineEnds&) = default;
};

enum class Mode {
  read,         // existing file, reading only
  read_shared,  // the same, while other programs may read and write it
  write,        // created or emptied
  append,       // created or kept; writes go after its data (see open)
};

// The value peek() gives at the end of the data.
inline constexpr int kEnd = -1;
// The end-of-data mark. The program never writes it.
inline constexpr char kEndOfDataMark = '\x1A';

class File {
 public:
  // Opens `path` in `mode`. A missing file is a failure for read and
  // read_shared. Append positions the file at its end, except that when one
  // of its last 128 bytes is 0x1A, it is positioned on the first such byte,
  // which the next write overwrites.
  File(std::string path, Mode mode, std::size_t buffer_size = kDefaultBufferSize);
  // Takes over `handle`, already open on `path` for `mode` (at its start),
  // as the constructor above would have opened it.
  File(std::string path, Mode mode, platform::FileHandle handle,
       std::size_t buffer_size = kDefaultBufferSize);
  ~File();  // Closes, writing out pending bytes; errors are not reported.
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;
  // span() may be read this many bytes past its end (for whole-register
  // loads); what those bytes hold is unspecified.
  static constexpr std::size_t kReadSlack = 64;

  const std::string& path() const { return path_; }
  Mode mode() const { return mode_; }
  bool reading() const { return mode_ == Mode::read || mode_ == Mode::read_shared; }
  // The file's identity, to tell whether two paths name the same file.
  const platform::FileIdentity& identity() const { return identity_; }
  // The file's size in bytes when it was opened (0 for what is no regular
  // file).
  std::uint64_t size_at_open() const { return size_at_open_; }

  // Writes out pending bytes and closes the file.
  void close();

  // --- Reading channels only (the caller checks the mode). ---
  // The next byte (0 to 255), or kEnd at the end of the data.
  int peek() {
    if (pos_ < limit_) return static_cast<unsigned char>(buffer_[pos_]);
    return refill() ? static_cast<unsigned char>(buffer_[pos_]) : kEnd;
  }
  // Consumes the byte that peek() gave; only after peek() gave a byte.
  void advance() { ++pos_; }
  // The buffered bytes before the end of the data; empty only at the end.
  std::string_view span() {
    if (pos_ >= limit_ && !refill()) return {};
    return std::string_view(buffer_.get() + pos_, limit_ - pos_);
  }
  // Consumes the first n bytes of span().
  void consume(std::size_t n) { pos_ += n; }
  bool at_end_of_data() { return peek() == kEnd; }
  // From now on, every refill looks for a CR and an LF among the data it
  // brings, until both have been seen, so that a reader learns how the
  // file's lines end without reading it again (two memchr per refill only
  // while one of the two is still missing); and the data's line ends are
  // counted (line_ends()), every CR of them when `every_carriage_return`.
  // Called before anything is read.
  void watch_line_ends(bool every_carriage_return) {
    watching_line_ends_ = true;
    counting_line_ends_ = true;
    every_carriage_return_ = every_carriage_return;
  }
  bool seen_carriage_return() const { return seen_carriage_return_; }
  bool seen_line_feed() const { return seen_line_feed_; }
  // From now on, while a read of this file waits for its writer (a FIFO or
  // a pipe; never a regular file), `waiting` is called as the wait begins
  // and at least every kWaitStep milliseconds while it lasts, so that a
  // person watching sees what was read so far. A read that the system
  // itself holds up (a network file) calls nothing.
  void call_while_waiting(std::function<void()> waiting) {
    if (may_wait_) while_waiting_ = std::move(waiting);
  }
  static constexpr int kWaitStep = 100;
  // consume() for bytes that the reader knows to hold no LF but right after
  // a CR, and none as their first byte (a clean stretch of a log): the
  // first n bytes of span(). Their CRs are counted only where they must be
  // (every CR asked for, or a file that cannot be read again: a FIFO, a
  // device); else line_ends() reads the file again from its start for
  // them, as far as it needs to, and only once a loose LF makes them matter
  // (so the common log, which holds none, costs nothing). Every other byte
  // consumed is counted as it goes.
  void consume_clean(std::size_t n) {
    count_line_ends_to(pos_);
    if (n == 0) return;
    settle_line_feed(buffer_[pos_]);
    if (every_carriage_return_ || !sized_) {
      line_ends_.carriage_returns += carriage_returns_in(pos_, pos_ + n);
    } else {
      clean_bytes_uncounted_ = true;
    }
    pos_ += n;
    after_carriage_return_ = buffer_[pos_ - 1] == '\r';
    line_ends_counted_to_ = pos_;
  }
  // The line ends of the data consumed since watch_line_ends(), once they
  // are read to their end (or, for a reader that stops at blanks, to the
  // blanks). Fails when the file cannot be read again.
  LineEnds line_ends();
  // From now on, every refill counts the LFs of the data it leaves behind,
  // so that line_number_at() can tell where a byte stands. A pass over all
  // the data, for readers that report line numbers, not for the nightly
  // run.
  void count_lines() { counting_lines_ = true; }
  // The number of the line (1 for the first, lines ending at LF) that holds
  // the byte `ahead` bytes into span(). Positions asked for never go back.
  std::uint64_t line_number_at(std::size_t ahead) {
    const std::size_t to = pos_ + ahead;
    if (to > counted_to_) {
      lines_before_ += count_line_feeds(counted_to_, to);
      counted_to_ = to;
    }
    return lines_before_ + 1;
  }
  // How many bytes of data were read before span() (or the end of data).
  std::uint64_t data_offset() const { return bytes_before_ + pos_; }
  // Whether the data were ended by a 0x1A (at data_offset() once read to
  // the end).
  bool ended_by_mark() const { return ended_by_mark_; }
  // Whether the open file, a regular one, is now shorter than it was when
  // it was opened, or than the bytes read from it: another program cut it
  // while it was read (also beyond a 0x1A, or beyond what had been read),
  // and what was read matches neither the file before nor the file after.
  // The open file itself is measured, so one renamed away (and replaced by
  // another under its name) has not shrunk; nor has one that grew. A FIFO,
  // a device or a file of /proc or /sys, whose sizes mean nothing, never
  // shrinks. Fails when the file cannot be examined.
  bool shrank_while_read() const;

  // --- Writing channels only. ---
  void write(std::string_view bytes) {
    if (bytes.size() <= capacity_ - used_) {
      if (bytes.empty()) return;  // its data may be null, which memcpy must not get
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    write_through(bytes);
  }
  void write(char byte) {
    if (used_ == capacity_) flush();
    buffer_[used_++] = byte;
  }
  // Room for n more bytes in the buffer, to be written there directly and
  // then taken with wrote(n); null when they do not fit (write() them).
  char* room_for(std::size_t n) { return n <= capacity_ - used_ ? buffer_.get() + used_ : nullptr; }
  void wrote(std::size_t n) { used_ += n; }
  // Hands the pending bytes to the system.
  void flush();
  // How many bytes the system has taken from this channel so far; after a
  // failed write, the bytes up to the failure.
  std::uint64_t flushed() const { return flushed_; }
  // After a failed flush: the bytes it handed to the system, of which the
  // system took those flushed() counts past the ones before them. Valid
  // until the next write.
  std::string_view refused_block() const { return std::string_view(buffer_.get(), refused_size_); }

 private:
  // What both constructors do once the file is open.
  void take_open_file();
  bool refill();
  void wait_for_data();
  void look_for_line_ends();
  // Counts the line ends of the buffer's bytes from where the count stands
  // up to `to`.
  void count_line_ends_to(std::size_t to) {
    if (counting_line_ends_ && to > line_ends_counted_to_) count_line_ends(to);
  }
  void count_line_ends(std::size_t to);
  std::uint64_t carriage_returns_in(std::size_t from, std::size_t to) const;
  // An LF alone whose next byte was not known yet is one when `next` is
  // neither a CR nor an LF.
  void settle_line_feed(char next) {
    if (line_feed_waits_ && next != '\r' && next != '\n') ++line_ends_.line_feeds_alone;
    line_feed_waits_ = false;
  }
  std::uint64_t count_line_feeds(std::size_t from, std::size_t to) const;
  // write() for bytes that do not fit in the buffer's room.
  void write_through(std::string_view bytes);

  std::string path_;
  Mode mode_;
  platform::FileHandle handle_;
  platform::FileIdentity identity_;
  std::uint64_t size_at_open_ = 0;
  bool may_wait_ = false;  // no regular file: a read may wait for a writer
  std::function<void()> while_waiting_;
  bool sized_ = false;  // a regular file whose size means what it holds
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  // Reading: bytes [pos_, limit_) are data; limit_ stops before a 0x1A.
  std::size_t pos_ = 0;
  std::size_t limit_ = 0;
  bool data_ended_ = false;       // a 0x1A or the physical end was met
  std::uint64_t bytes_read_ = 0;  // every byte a refill brought, 0x1A and after included
  bool watching_line_ends_ = false;
  bool seen_carriage_return_ = false;
  bool seen_line_feed_ = false;
  bool counting_line_ends_ = false;
  std::size_t line_ends_counted_to_ = 0;  // in the buffer: the bytes before it are counted
  bool after_carriage_return_ = false;    // the byte before that is a CR
  bool line_feed_waits_ = false;          // it is a loose LF, its next byte not yet seen
  bool every_carriage_return_ = false;
  bool clean_bytes_uncounted_ = false;  // consume_clean() left CRs to line_ends()
  LineEnds line_ends_;
  bool ended_by_mark_ = false;
  bool counting_lines_ = false;
  std::size_t counted_to_ = 0;  // in the buffer: the LFs before it are in lines_before_
  std::uint64_t lines_before_ = 0;
  std::uint64_t bytes_before_ = 0;  // data bytes of the refills before this one
  // Writing: bytes [0, used_) are pending.
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  std::size_t refused_size_ = 0;
  bool write_failed_ = false;
};

// The three channels of a run, each bound to at most one open file at a
// time. A stage names the ones it uses after the file each holds
// (`constexpr Channel kLogChannel = Channel::one;`), so that every call says
// which file it means. A value outside one to three (only ever made by a
// cast) is refused by every operation of Channels.
enum class Channel { one = 1, two = 2, three = 3 };

// The channels one to three of a run.
class Channels {
 public:
  static constexpr int kCount = 3;

  // Binds `channel` to `path`. Fails when the channel is already open, when
  // the file cannot be opened, and for write or append when the same file is
  // already open on another channel. A work file (file1.dat to file5.dat)
  // is opened through the registry (work_files()): created at its first
  // open, and from then on only the file the run made is used.
  void open_file(std::string_view path, Channel channel, Mode mode,
                 std::size_t buffer_size = File::kDefaultBufferSize);
  // Writes out pending bytes and frees the channel.
  void close_file(Channel channel);
  // The open file of a channel; a failure when the channel is free.
  File& reading(Channel channel);
  File& writing(Channel channel);
  // Removes the named file; a work file the run made goes through the
  // registry, which makes sure it is that file. Fails when no such file
  // exists or the file is open on a channel.
  void delete_file(std::string_view path);
  // Closes every open channel, keeping what was written; never throws.
  void close_all() noexcept;

  // The run's work files, for what opens them without a channel.
  WorkFileRegistry& work_files() { return work_files_; }

 private:
  std::unique_ptr<File>& slot(Channel channel);
  std::array<std::unique_ptr<File>, kCount> files_;
  WorkFileRegistry work_files_;
};

}  // namespace quillory
