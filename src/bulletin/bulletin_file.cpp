#include "bulletin/bulletin_file.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"
#include "platform/process.h"
#include "records/failure.h"

namespace quillory {
namespace {

using platform::Error;
using platform::ErrorKind;

constexpr int kTemporaryNameAttempts = 100;
// Keeps the temporary file's name below the system's limit of 255 bytes.
constexpr std::size_t kMostKeptNameBytes = 200;

// Everything up to and including the last directory separator: where the
// temporary file goes. Empty for a plain name, which names a file in the
// current directory.
std::string directory_of(const std::string& path) {
  return path.substr(0, platform::directory_length(path));
}

std::string name_of(const std::string& path) {
  return path.substr(platform::directory_length(path));
}

// Failures all name the configured path; a link's target is added when the
// two differ, because that is where the file really is.
class Failing {
 public:
  explicit Failing(const std::string& path) : path_(path) {}
  void set_target(const std::string& target) {
    detail_ = target == path_ ? std::string() : "symbolic link to " + quoted_path(target);
  }
  [[noreturn]] void fail(const char* what, Error error, const std::string& extra = {}) const {
    std::string detail = detail_;
    if (!extra.empty()) detail += (detail.empty() ? "" : "; ") + extra;
    throw Failure(what, path_, error, detail);
  }

 private:
  const std::string& path_;
  std::string detail_;
};

void write_content(platform::Handle file, std::string_view content, const Failing& failing) {
  if (const Error error = platform::write_all(file, content)) failing.fail("cannot write", error);
}

void close_checked(platform::FileHandle& file, const Failing& failing) {
  if (const Error error = file.close()) failing.fail("cannot write", error);
}

void write_in_place(const std::string& path, std::string_view content, const Failing& failing) {
  platform::FileHandle file;
  if (const Error error = platform::open_file(path, platform::OpenFor::rewriting, file)) {
    failing.fail("cannot open {} for writing", error);
  }
  write_content(file.get(), content, failing);
  close_checked(file, failing);
}

std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The new bulletin while it is written: created beside the target, removed
// again unless it was renamed over the target.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, bool target_exists, const Failing& failing) {
    static std::uint64_t counter = 0;
    const std::string stem =
        directory_of(target) + "." + name_of(target).substr(0, kMostKeptNameBytes) + ".";
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    Error error;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::uint64_t bits = mixed(now ^ (platform::process_number() << 32) ^ ++counter);
      std::string name = stem;
      for (int i = 0; i < 6; ++i, bits /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[bits % 36];
      // Created as any plain file is, so that the system applies the umask
      // (or the directory's default ACL) to it.
      {
        // An interruption removes the file, so it must not fall between
        // its creation and its naming.
        platform::InterruptionsHeldOff held_off;
        error = platform::open_file(name, platform::OpenFor::creating_new, file_);
        if (!error) ticket_ = platform::remove_on_interruption(name);
      }
      if (!error) {
        path_ = std::move(name);
        return;
      }
      if (!error.is(ErrorKind::already_exists)) break;
    }
    const std::string directory = directory_of(target).empty() ? "." : directory_of(target);
    failing.fail("cannot create", error,
                 target_exists ? "temporary file in " + quoted_path(directory) : std::string());
  }
  ~TemporaryFile() {
    file_ = platform::FileHandle();
    if (!path_.empty()) (void)platform::delete_file(path_);
    platform::forget_on_interruption(ticket_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  platform::Handle handle() const { return file_.get(); }
  const std::string& path() const { return path_; }

  void close(const Failing& failing) { close_checked(file_, failing); }
  // The file now is the target; nothing is left to remove.
  void keep() {
    path_.clear();
    platform::forget_on_interruption(ticket_);
    ticket_ = -1;
  }

 private:
  platform::FileHandle file_;
  std::string path_;
  int ticket_ = -1;  // of remove_on_interruption
};

// The new file takes the place of the old one, so it takes its owner, group
// and permission bits with it; a new file keeps those it was created with.
void copy_attributes(platform::Handle file, const platform::FileAttributes& old,
                     const Failing& failing) {
  if (const Error error = platform::take_owner(file, old)) failing.fail("cannot write", error);
  if (const Error error = platform::take_permissions(file, old)) {
    failing.fail("cannot set the permissions of", error);
  }
}

}  // namespace

// The temporary file of a prepared bulletin, and where it goes.
struct PreparedBulletin::Staged {
  Staged(const std::string& target, bool target_exists, const Failing& failing)
      : temporary(target, target_exists, failing) {}
  TemporaryFile temporary;
  std::string target;
};

PreparedBulletin::PreparedBulletin(const std::string& path, std::string_view content)
    : path_(path) {
  Failing failing(path_);
  if (path_.empty()) {
    failing.fail("cannot open {} for writing", Error::of(ErrorKind::not_found),
                 "the bulletin path is empty");
  }

  platform::ResolvedPath target;
  if (const Error error = platform::resolve_links(path_, target)) {
    failing.fail("cannot open {} for writing", error);
  }
  failing.set_target(target.path);
  if (target.exists) {
    if (target.info.kind == platform::FileKind::directory) {
      failing.fail("cannot open {} for writing", Error::of(ErrorKind::is_directory));
    }
    if (target.info.kind != platform::FileKind::regular) {
      write_in_place(target.path, content, failing);
      return;
    }
    // A bulletin that the system would not let us open for writing stays a
    // failure, even though the rename would not need that.
    platform::FileHandle probe;
    if (const Error error =
            platform::open_file(target.path, platform::OpenFor::checking_writable, probe)) {
      failing.fail("cannot open {} for writing", error);
    }
  }

  auto staged = std::make_unique<Staged>(target.path, target.exists, failing);
  TemporaryFile& temporary = staged->temporary;
  if (target.exists) copy_attributes(temporary.handle(), target.info.attributes, failing);
  write_content(temporary.handle(), content, failing);
  // The board reads the bulletin from the page cache either way; the flush
  // is for a crash soon after the rename, which could otherwise leave an
  // empty file where yesterday's bulletin was. Two small files a day make
  // its cost negligible.
  if (const Error error = platform::sync_to_disk(temporary.handle())) {
    failing.fail("cannot write", error);
  }
  temporary.close(failing);
  staged->target = std::move(target.path);
  staged_ = std::move(staged);
}

PreparedBulletin::~PreparedBulletin() = default;
PreparedBulletin::PreparedBulletin(PreparedBulletin&&) noexcept = default;
PreparedBulletin& PreparedBulletin::operator=(PreparedBulletin&&) noexcept = default;

void PreparedBulletin::commit() {
  if (!staged_) return;
  Failing failing(path_);
  failing.set_target(staged_->target);
  if (const Error error = platform::replace_file(staged_->temporary.path(), staged_->target)) {
    failing.fail("cannot replace", error);
  }
  staged_->temporary.keep();
  staged_.reset();
}

}  // namespace quillory
