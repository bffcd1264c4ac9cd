#include "records/channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/work_files.h"
#include "records/failure.h"

namespace quillory {
namespace {

constexpr off_t kMarkWindow = 128;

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

// Where append writes: the first 0x1A among the file's last 128 bytes, or
// the end.
off_t append_position(int fd, const std::string& path) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) throw Failure("cannot position", path, errno);
  const off_t from = end > kMarkWindow ? end - kMarkWindow : 0;
  char tail[kMarkWindow];
  const ssize_t got = ::pread(fd, tail, static_cast<std::size_t>(end - from), from);
  if (got < 0) {
    // A file we may write but not read (a FIFO, a device) has no tail to
    // look at; its end is where writing goes.
    return end;
  }
  const void* mark = std::memchr(tail, kEndOfDataMark, static_cast<std::size_t>(got));
  return mark ? from + (static_cast<const char*>(mark) - tail) : end;
}

}  // namespace

File::File(std::string path, Mode mode, std::size_t buffer_size, Links links)
    : path_(std::move(path)),
      mode_(mode),
      buffer_(new char[buffer_size + kReadSlack]()),
      capacity_(buffer_size) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::read:
    case Mode::read_shared:
      // The system never locks files against other readers or writers, so
      // the shared mode needs nothing more.
      flags |= O_RDONLY;
      break;
    case Mode::write:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::append:
      // O_RDWR so that the last bytes can be examined for the 0x1A mark.
      flags |= O_RDWR | O_CREAT;
      break;
  }
  if (links == Links::refused) flags |= O_NOFOLLOW;
  fd_ = ::open(path_.c_str(), flags, 0666);
  if (fd_ < 0 && mode == Mode::append && errno == EACCES) {
    fd_ = ::open(path_.c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666);
  }
  // O_NOFOLLOW reports a link as ELOOP, whose text ("Too many levels of
  // symbolic links") would mislead.
  if (fd_ < 0 && links == Links::refused && errno == ELOOP) {
    throw Failure(std::string("cannot open for ") + mode_name(mode), path_, 0,
                  "it is a symbolic link, and work files are never used through one");
  }
  if (fd_ < 0) throw Failure(std::string("cannot open for ") + mode_name(mode), path_, errno);
  // From here on a failure must not leak the descriptor.
  auto fail = [this](const char* what, int error) {
    ::close(fd_);
    fd_ = -1;
    throw Failure(what, path_, error);
  };
  struct stat info;
  if (::fstat(fd_, &info) != 0) fail("cannot examine", errno);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  if (S_ISDIR(info.st_mode))
    fail((std::string("cannot open for ") + mode_name(mode)).c_str(), EISDIR);
  if (mode == Mode::append && S_ISREG(info.st_mode)) {
    try {
      const off_t at = append_position(fd_, path_);
      if (::lseek(fd_, at, SEEK_SET) < 0) fail("cannot position", errno);
    } catch (const Failure&) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      throw;
    }
  }
}

File::~File() {
  if (fd_ < 0) return;
  if (!reading() && !write_failed_) {
    try {
      flush();
    } catch (const Failure&) {
      // The run is already ending for another failure; what could be
      // written has been written.
    }
  }
  ::close(fd_);
}

void File::close() {
  if (fd_ < 0) return;
  if (!reading()) flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !reading()) throw Failure("cannot close", path_, errno);
}

bool File::refill() {
  if (data_ended_ || fd_ < 0) return false;
  pos_ = 0;
  limit_ = 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get(), capacity_);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read", path_, errno);
    }
    if (got == 0) {
      data_ended_ = true;
      return false;
    }
    const void* mark = std::memchr(buffer_.get(), kEndOfDataMark, static_cast<std::size_t>(got));
    if (mark) {
      data_ended_ = true;
      limit_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
    } else {
      limit_ = static_cast<std::size_t>(got);
    }
    if (watching_line_ends_) look_for_line_ends();
    return limit_ > 0;
  }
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
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t put = ::write(fd_, buffer_.get() + done, used_ - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // The bytes the system did not take are lost with the run; nothing is
      // written after them.
      write_failed_ = true;
      used_ = 0;
      throw Failure("cannot write", path_, errno);
    }
    done += static_cast<std::size_t>(put);
    flushed_ += static_cast<std::uint64_t>(put);
  }
  used_ = 0;
}

std::unique_ptr<File>& Channels::slot(int channel) {
  if (channel < 1 || channel > kCount) {
    throw Failure("no such file channel " + std::to_string(channel), "", 0);
  }
  return files_[static_cast<std::size_t>(channel - 1)];
}

void Channels::open_file(std::string_view path, int channel, Mode mode, std::size_t buffer_size) {
  auto& file = slot(channel);
  if (file) throw Failure("file channel already open for", file->path(), 0);
  const std::string name(path);
  if (mode == Mode::write || mode == Mode::append) {
    // Looked for before opening, because opening for write would empty the
    // file that the other channel is still reading or writing.
    struct stat info;
    if (::stat(name.c_str(), &info) == 0) {
      for (const auto& other : files_) {
        if (other && other->device() == info.st_dev && other->inode() == info.st_ino) {
          throw Failure("cannot open for writing", name, 0,
                        "the file is already open on another channel");
        }
      }
    }
  }
  file = std::make_unique<File>(name, mode, buffer_size,
                                is_work_file(name) ? Links::refused : Links::followed);
}

void Channels::close_file(int channel) {
  auto& file = slot(channel);
  if (!file) return;
  // Free the channel even when the close fails.
  std::unique_ptr<File> closing = std::move(file);
  closing->close();
}

File& Channels::reading(int channel) {
  auto& file = slot(channel);
  if (!file) throw Failure("read from a file channel that is not open", "", 0);
  if (!file->reading())
    throw Failure("cannot read from a file opened for writing", file->path(), 0);
  return *file;
}

File& Channels::writing(int channel) {
  auto& file = slot(channel);
  if (!file) throw Failure("write to a file channel that is not open", "", 0);
  if (file->reading()) throw Failure("cannot write to a file opened for reading", file->path(), 0);
  return *file;
}

void Channels::delete_file(std::string_view path) {
  const std::string name(path);
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    for (const auto& file : files_) {
      if (file && file->device() == info.st_dev && file->inode() == info.st_ino) {
        throw Failure("cannot delete", name, 0, "the file is open");
      }
    }
  }
  if (::unlink(name.c_str()) != 0) throw Failure("cannot delete", name, errno);
}

void Channels::close_all() noexcept {
  for (auto& file : files_) file.reset();
}

}  // namespace quillory
