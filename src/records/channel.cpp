#include "records/channel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "records/failure.h"
#include "records/work_files.h"

namespace quillory {
namespace {

constexpr std::uint64_t kMarkWindow = 128;

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::read:
    case Mode::read_shared:
      return "reading";
    case Mode::write:
      return "writing";
    case Mode::append:
      return "appending";
  }
  return "?";
}

platform::OpenFor purpose_of(Mode mode) {
  switch (mode) {
    case Mode::read:
      // Only settings files are read this way (the log is shared, work files
      // go through the registry): a FIFO put at the name after its kind was
      // looked at reads as empty, and never holds the run.
      return platform::OpenFor::reading_without_waiting;
    case Mode::read_shared:
      return platform::OpenFor::reading_shared;
    case Mode::write:
      return platform::OpenFor::writing;
    case Mode::append:
      // Read and write, so that the last bytes can be examined for the 0x1A
      // mark.
      return platform::OpenFor::updating;
  }
  return platform::OpenFor::reading;
}

WorkFileRegistry::Access access_of(Mode mode) {
  switch (mode) {
    case Mode::read:
    case Mode::read_shared:
      return WorkFileRegistry::Access::reading;
    case Mode::write:
      return WorkFileRegistry::Access::writing;
    case Mode::append:
      return WorkFileRegistry::Access::appending;
  }
  return WorkFileRegistry::Access::reading;
}

// Where append writes: the first 0x1A among the file's last 128 bytes, or
// the end.
std::uint64_t append_position(platform::Handle file, const std::string& path) {
  std::uint64_t end = 0;
  if (const platform::Error error = platform::seek_to_end(file, end)) {
    throw Failure("cannot position in", path, error);
  }
  const std::uint64_t from = end > kMarkWindow ? end - kMarkWindow : 0;
  char tail[kMarkWindow];
  std::size_t got = 0;
  if (platform::read_at(file, from, tail, static_cast<std::size_t>(end - from), got)) {
    // A file we may write but not read (a FIFO, a device) has no tail to
    // look at; its end is where writing goes.
    return end;
  }
  const void* mark = std::memchr(tail, kEndOfDataMark, got);
  return mark ? from + static_cast<std::uint64_t>(static_cast<const char*>(mark) - tail) : end;
}

}  // namespace

File::File(std::string path, Mode mode, std::size_t buffer_size)
    : path_(std::move(path)),
      mode_(mode),
      buffer_(new char[buffer_size + kReadSlack]()),
      capacity_(buffer_size) {
  const std::string failed_open = std::string("cannot open {} for ") + mode_name(mode);
  platform::Error error = platform::open_file(path_, purpose_of(mode), handle_);
  if (error.is(platform::ErrorKind::permission_denied) && mode == Mode::append) {
    error = platform::open_file(path_, platform::OpenFor::adding, handle_);
  }
  if (error) throw Failure(failed_open, path_, error);
  take_open_file();
}

File::File(std::string path, Mode mode, platform::FileHandle handle, std::size_t buffer_size)
    : path_(std::move(path)),
      mode_(mode),
      handle_(std::move(handle)),
      buffer_(new char[buffer_size + kReadSlack]()),
      capacity_(buffer_size) {
  take_open_file();
}

void File::take_open_file() {
  // The handle closes itself when a failure leaves the constructor.
  platform::FileInfo info;
  if (const platform::Error examined = platform::file_info(handle_.get(), info)) {
    throw Failure("cannot examine", path_, examined);
  }
  identity_ = info.identity;
  size_at_open_ = info.size;
  may_wait_ = info.kind != platform::FileKind::regular;
  // A file of /proc or /sys is read as a device: its sizes mean nothing.
  sized_ = info.kind == platform::FileKind::regular &&
           !(reading() && platform::size_means_nothing(handle_.get()));
  if (mode_ == Mode::append && info.kind == platform::FileKind::regular) {
    const std::uint64_t at = append_position(handle_.get(), path_);
    if (const platform::Error positioned = platform::seek_to(handle_.get(), at)) {
      throw Failure("cannot position in", path_, positioned);
    }
  }
}

File::~File() {
  if (!handle_.is_open()) return;
  if (!reading() && !write_failed_) {
    try {
      flush();
    } catch (const Failure&) {
      // The run is already ending for another failure; what could be
      // written has been written.
    }
  }
}

void File::close() {
  if (!handle_.is_open()) return;
  if (!reading()) flush();
  const platform::Error error = handle_.close();
  if (error && !reading()) throw Failure("cannot close", path_, error);
}

bool File::refill() {
  if (data_ended_ || !handle_.is_open()) return false;
  if (counting_lines_) {
    lines_before_ += count_line_feeds(counted_to_, limit_);
    counted_to_ = 0;
  }
  count_line_ends_to(limit_);
  line_ends_counted_to_ = 0;
  bytes_before_ += limit_;
  pos_ = 0;
  limit_ = 0;
  if (while_waiting_) wait_for_data();
  std::size_t got = 0;
  if (const platform::Error error =
          platform::read_some(handle_.get(), buffer_.get(), capacity_, got)) {
    throw Failure("cannot read", path_, error);
  }
  if (got == 0) {
    data_ended_ = true;
    return false;
  }
  bytes_read_ += got;
  const void* mark = std::memchr(buffer_.get(), kEndOfDataMark, got);
  if (mark) {
    data_ended_ = true;
    ended_by_mark_ = true;
    limit_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
  } else {
    limit_ = got;
  }
  if (watching_line_ends_) look_for_line_ends();
  return limit_ > 0;
}

void File::wait_for_data() {
  bool ready = false;
  int limit = 0;  // a look first: most reads find data waiting
  for (;;) {
    if (const platform::Error error = platform::wait_until_readable(handle_.get(), limit, ready)) {
      throw Failure("cannot read", path_, error);
    }
    if (ready) return;
    while_waiting_();
    limit = kWaitStep;
  }
}

bool File::shrank_while_read() const {
  if (!sized_) return false;
  platform::FileInfo info;
  if (const platform::Error error = platform::file_info(handle_.get(), info)) {
    throw Failure("cannot examine", path_, error);
  }
  return info.size < size_at_open_ || info.size < bytes_read_;
}

void File::count_line_ends(std::size_t to) {
  const char* const data = buffer_.get();
  for (std::size_t i = line_ends_counted_to_; i < to; ++i) {
    const char c = data[i];
    settle_line_feed(c);
    if (c == '\r') {
      ++line_ends_.carriage_returns;
    } else if (c == '\n' && !after_carriage_return_) {
      ++line_ends_.loose_line_feeds;
      line_feed_waits_ = true;
    }
    after_carriage_return_ = c == '\r';
  }
  line_ends_counted_to_ = to;
}

std::uint64_t File::carriage_returns_in(std::size_t from, std::size_t to) const {
  return static_cast<std::uint64_t>(std::count(buffer_.get() + from, buffer_.get() + to, '\r'));
}

LineEnds File::line_ends() {
  count_line_ends_to(limit_);
  if (every_carriage_return_) return line_ends_;
  const std::uint64_t enough = line_ends_.line_feeds_alone + 1;
  if (clean_bytes_uncounted_ && line_ends_.loose_line_feeds > 0) {
    // Read again from the start, in a buffer of its own (the reader's may
    // still be looked at), until the CRs outnumber the LFs alone. A CR LF
    // log with a few stray LFs takes a few lines of it.
    clean_bytes_uncounted_ = false;
    const std::uint64_t end = bytes_before_ + limit_;
    std::vector<char> bytes(static_cast<std::size_t>(
        std::min<std::uint64_t>(capacity_, std::max<std::uint64_t>(end, 1))));
    std::uint64_t crs = 0;
    for (std::uint64_t at = 0; at < end && crs < enough;) {
      std::size_t got = 0;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end - at));
      if (const platform::Error error =
              platform::read_at(handle_.get(), at, bytes.data(), want, got)) {
        throw Failure("cannot read", path_, error);
      }
      if (got == 0) break;  // cut short since: the check for that tells
      crs += static_cast<std::uint64_t>(std::count(bytes.data(), bytes.data() + got, '\r'));
      at += got;
    }
    line_ends_.carriage_returns = crs;
  } else if (clean_bytes_uncounted_) {
    // No loose LF, so no LF alone: the count needs to go no further than
    // whether there is a CR at all, which the watch for line ends has seen.
    line_ends_.carriage_returns = seen_carriage_return_ ? 1 : 0;
  }
  line_ends_.carriage_returns = std::min(line_ends_.carriage_returns, enough);
  return line_ends_;
}

void File::look_for_line_ends() {
  if (seen_carriage_return_ && seen_line_feed_) {
    watching_line_ends_ = false;
    return;
  }
  const char* data = buffer_.get();
  if (!seen_carriage_return_) seen_carriage_return_ = std::memchr(data, '\r', limit_) != nullptr;
  if (!seen_line_feed_) seen_line_feed_ = std::memchr(data, '\n', limit_) != nullptr;
}

std::uint64_t File::count_line_feeds(std::size_t from, std::size_t to) const {
  const char* at = buffer_.get() + from;
  const char* const end = buffer_.get() + to;
  std::uint64_t count = 0;
  // Eight bytes at a time: a byte of v ^ kFeeds is zero exactly where an
  // LF stands, and the sum below sets the high bit of each byte that is not
  // zero, without carries between bytes.
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0Aull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  for (; end - at >= 8; at += 8) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    v ^= kFeeds;
    const std::uint64_t not_zero = ((v & kLow7) + kLow7) | v;
    // One bit per LF, at the bottom of its byte; the multiplication sums
    // the eight bytes into the top one (popcount is a library call on the
    // baseline processor).
    const std::uint64_t feeds = (~not_zero & ~kLow7) >> 7;
    count += (feeds * 0x0101010101010101ull) >> 56;
  }
  for (; at < end; ++at) count += *at == '\n';
  return count;
}

void File::write_through(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == capacity_) flush();
    const std::size_t n = std::min(bytes.size(), capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void File::flush() {
  std::size_t written = 0;
  const platform::Error error =
      platform::write_all(handle_.get(), std::string_view(buffer_.get(), used_), &written);
  flushed_ += written;
  refused_size_ = error ? used_ : 0;
  used_ = 0;
  if (error) {
    // The bytes the system did not take are lost with the run; nothing is
    // written after them.
    write_failed_ = true;
    throw Failure("cannot write", path_, error);
  }
}

std::unique_ptr<File>& Channels::slot(Channel channel) {
  const int number = static_cast<int>(channel);
  if (number < 1 || number > kCount) {
    throw Failure("no such file channel " + std::to_string(number), platform::Error{});
  }
  return files_[static_cast<std::size_t>(number - 1)];
}

void Channels::open_file(std::string_view path, Channel channel, Mode mode,
                         std::size_t buffer_size) {
  auto& file = slot(channel);
  if (file) throw Failure("file channel already open for", file->path(), {});
  const std::string name(path);
  if (mode == Mode::write || mode == Mode::append) {
    // Looked for before opening, because opening for write would empty the
    // file that the other channel is still reading or writing.
    platform::FileInfo info;
    if (!platform::path_info(name, info)) {
      for (const auto& other : files_) {
        if (other && other->identity() == info.identity) {
          throw Failure("cannot open {} for writing", name, {},
                        "the file is already open on another channel");
        }
      }
    }
  }
  if (is_work_file(name)) {
    file = std::make_unique<File>(name, mode, work_files_.open(name, access_of(mode)), buffer_size);
  } else {
    file = std::make_unique<File>(name, mode, buffer_size);
  }
}

void Channels::close_file(Channel channel) {
  auto& file = slot(channel);
  if (!file) return;
  // Free the channel even when the close fails.
  std::unique_ptr<File> closing = std::move(file);
  closing->close();
}

File& Channels::reading(Channel channel) {
  auto& file = slot(channel);
  if (!file) throw Failure("read from a file channel that is not open", platform::Error{});
  if (!file->reading())
    throw Failure("cannot read from", file->path(), {}, "the file is open for writing");
  return *file;
}

File& Channels::writing(Channel channel) {
  auto& file = slot(channel);
  if (!file) throw Failure("write to a file channel that is not open", platform::Error{});
  if (file->reading())
    throw Failure("cannot write to", file->path(), {}, "the file is open for reading");
  return *file;
}

void Channels::delete_file(std::string_view path) {
  const std::string name(path);
  platform::FileInfo info;
  if (!platform::path_info(name, info)) {
    for (const auto& file : files_) {
      if (file && file->identity() == info.identity) {
        throw Failure("cannot delete", name, {}, "the file is open");
      }
    }
  }
  if (is_work_file(name)) {
    work_files_.remove(name);
  } else if (const platform::Error error = platform::delete_file(name)) {
    throw Failure("cannot delete", name, error);
  }
}

void Channels::close_all() noexcept {
  for (auto& file : files_) file.reset();
}

}  // namespace quillory
