#include "bulletin/bulletin_file.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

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
// What follows the bulletin's name in its temporary files' names, before
// the random letters.
constexpr std::string_view kTemporaryMark = ".quillory-";
constexpr std::string_view kNameLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kRandomLetters = 6;

std::string directory_of(const std::string& path) {
  return path.substr(0, platform::directory_length(path));
}

std::string name_of(const std::string& path) {
  return path.substr(platform::directory_length(path));
}

std::string temporary_stem(std::string_view bulletin_name) {
  std::string stem = ".";
  stem += bulletin_name.substr(0, kMostKeptNameBytes);
  stem += kTemporaryMark;
  return stem;
}

std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A name of the temporary files' pattern that no other run is likely to
// pick at the same moment.
std::string temporary_name(std::string_view bulletin_name) {
  static std::uint64_t counter = 0;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t bits = mixed(now ^ (platform::process_number() << 32) ^ ++counter);
  std::string name = temporary_stem(bulletin_name);
  for (std::size_t i = 0; i < kRandomLetters; ++i, bits /= kNameLetters.size()) {
    name += kNameLetters[bits % kNameLetters.size()];
  }
  return name;
}

// Failures all name the configured path; a link's target is added when the
// two differ, because that is where the file really is.
class Failing {
 public:
  explicit Failing(const std::string& path) : path_(path) {}
  void set_target(const std::string& target) {
    detail_ = target == path_ ? std::string() : "symbolic link to " + quoted_path(target);
  }
  [[noreturn]] void fail(const std::string& what, Error error,
                         const std::string& extra = {}) const {
    throw failure(what, error, extra);
  }
  Failure failure(const std::string& what, Error error, const std::string& extra = {}) const {
    std::string detail = detail_;
    if (!extra.empty()) detail += (detail.empty() ? "" : "; ") + extra;
    return Failure(what, path_, error, detail);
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

// A device or FIFO cannot be staged. It is opened at the place found at the
// start of the run, without following a link there, and only if it is the
// file found then.
void write_in_place(const platform::FilePlace& place, std::string_view content,
                    const Failing& failing) {
  platform::FileHandle file;
  platform::FileInfo opened;
  if (const Error error =
          platform::open_at_place(place, platform::OpenFor::rewriting, file, opened)) {
    failing.fail("cannot open {} for writing", error);
  }
  // The kind too: a file made in the place of a removed one may get its
  // number.
  if (opened.kind != place.info().kind || opened.identity != place.info().identity) {
    failing.fail("cannot open {} for writing", Error(),
                 "it is no longer the file that was there when the run began");
  }
  write_content(file.get(), content, failing);
  close_checked(file, failing);
}

// A temporary file that cannot be made beside the target: for a new
// bulletin, the bulletin itself cannot be created.
[[noreturn]] void fail_to_create(const std::string& target, bool target_exists, Error error,
                                 const Failing& failing) {
  const std::string directory = directory_of(target).empty() ? "." : directory_of(target);
  failing.fail("cannot create", error,
               target_exists ? "temporary file in " + quoted_path(directory) : std::string());
}

// Where the bulletin at `path` goes, links followed, with the checks made
// before anything is written: a usable path, no directory in its place, an
// existing regular bulletin that may be opened for writing.
platform::ResolvedPath find_target(const std::string& path, Failing& failing) {
  if (path.empty()) {
    failing.fail("cannot open {} for writing", Error::of(ErrorKind::not_found),
                 "the bulletin path is empty");
  }
  platform::ResolvedPath target;
  if (const Error error = platform::resolve_links(path, target)) {
    failing.fail("cannot open {} for writing", error);
  }
  failing.set_target(target.path);
  if (!target.exists) return target;
  if (target.info.kind == platform::FileKind::directory) {
    failing.fail("cannot open {} for writing", Error::of(ErrorKind::is_directory));
  }
  if (target.info.kind == platform::FileKind::regular) {
    // A bulletin that the system would not let us open for writing stays a
    // failure, even though the rename would not need that.
    platform::FileHandle probe;
    if (const Error error =
            platform::open_file(target.path, platform::OpenFor::checking_writable, probe)) {
      failing.fail("cannot open {} for writing", error);
    }
  }
  return target;
}

// The new bulletin while it is written: created beside the target, removed
// again unless it took the target's place.
class TemporaryFile {
 public:
  TemporaryFile(const platform::FilePlace& place, bool target_exists, const Failing& failing)
      : place_(place) {
    Error error;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::string name = temporary_name(place.name());
      // Created as any plain file is, so that the system applies the umask
      // (or the directory's default ACL) to it.
      {
        // An interruption removes the file, so it must not fall between
        // its creation and its naming.
        platform::InterruptionsHeldOff held_off;
        error = platform::create_beside(place, name, file_);
        if (!error) ticket_ = platform::remove_beside_on_interruption(place, name);
      }
      if (!error) {
        name_ = std::move(name);
        return;
      }
      if (!error.is(ErrorKind::already_exists)) break;
    }
    const std::string directory = directory_of(place.shown_path());
    failing.fail("cannot create", error,
                 target_exists
                     ? "temporary file in " + quoted_path(directory.empty() ? "." : directory)
                     : std::string());
  }
  ~TemporaryFile() {
    file_ = platform::FileHandle();
    if (!name_.empty()) (void)platform::remove_beside(place_, name_);
    platform::forget_on_interruption(ticket_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  platform::Handle handle() const { return file_.get(); }
  const std::string& name() const { return name_; }

  void close(const Failing& failing) { close_checked(file_, failing); }
  // Nothing is left under the name to remove.
  void keep() {
    name_.clear();
    platform::forget_on_interruption(ticket_);
    ticket_ = -1;
  }

 private:
  const platform::FilePlace& place_;
  platform::FileHandle file_;
  std::string name_;
  int ticket_ = -1;  // of remove_on_interruption
};

// The new file takes the place of the old one, so it takes its owner,
// group, ACL, user.* attributes and permission bits with it (the
// permissions last: setting an ACL sets them too); a new file keeps those
// it was created with.
void copy_attributes(platform::Handle old_file, platform::Handle file,
                     const platform::FileAttributes& old, const Failing& failing) {
  if (const Error error = platform::take_owner(file, old)) failing.fail("cannot write", error);
  if (old_file.valid()) {
    std::string attribute;
    if (const Error error = platform::mirror_extended_attributes(old_file, file, attribute)) {
      failing.fail(
          attribute == "system.posix_acl_access"
              ? std::string("cannot carry over the access ACL of")
              : "cannot carry over the extended attribute " + quoted_path(attribute) + " of",
          error);
    }
  }
  if (const Error error = platform::take_permissions(file, old)) {
    failing.fail("cannot set the permissions of", error);
  }
}

}  // namespace

bool is_temporary_name_of(std::string_view bulletin_name, std::string_view entry_name) {
  const std::string stem = temporary_stem(bulletin_name);
  if (entry_name.size() != stem.size() + kRandomLetters || !entry_name.starts_with(stem)) {
    return false;
  }
  const std::string_view letters = entry_name.substr(stem.size());
  return letters.find_first_not_of(kNameLetters) == std::string_view::npos;
}

BulletinPlaceReport inspect_bulletin_place(const std::string& path) {
  Failing failing(path);
  platform::ResolvedPath target = find_target(path, failing);
  BulletinPlaceReport report;
  report.directory = directory_of(target.path);
  report.exists = target.exists;
  report.info = target.info;
  report.in_place = target.exists && target.info.kind != platform::FileKind::regular;
  if (!report.in_place) {
    if (const Error error = platform::may_create_in(report.directory)) {
      fail_to_create(target.path, target.exists, error, failing);
    }
    // The directory may be writable without being readable: then nothing
    // stale can be seen, and nothing is claimed.
    std::vector<std::string> entries;
    if (!platform::directory_entries(report.directory, entries)) {
      const std::string name = name_of(target.path);
      for (const std::string& entry : entries) {
        if (!is_temporary_name_of(name, entry)) continue;
        const std::string stale = report.directory + entry;
        platform::FileInfo info;
        if (platform::is_symbolic_link(stale) || platform::path_info(stale, info) ||
            info.kind != platform::FileKind::regular) {
          continue;
        }
        report.stale_files.push_back(stale);
      }
    }
  }
  report.target = std::move(target.path);
  return report;
}

void remove_stale_temporary_files(const BulletinPlace& bulletin) {
  const platform::FilePlace& place = bulletin.place_;
  if (!place.found() || (place.exists() && place.info().kind != platform::FileKind::regular)) {
    return;
  }
  // Removing them is no part of the run's outcome, so a directory that
  // does not let us is no failure.
  (void)platform::remove_regular_files_beside(
      place, [&](std::string_view entry) { return is_temporary_name_of(place.name(), entry); });
}

BulletinPlace::BulletinPlace(std::string role, std::string path)
    : role_(std::move(role)), path_(std::move(path)) {
  platform::ForeignLink refused;
  error_ = platform::find_place(path_, place_, refused, missing_directory_);
  if (!refused.path.empty()) {
    std::string owner = "user " + std::to_string(refused.owner);
    if (!refused.owner_name.empty()) owner += " (" + escaped_path(refused.owner_name) + ")";
    throw Failure::stated(role_ + " " + quoted_path(path_) + ": the symbolic link " +
                              quoted_path(refused.path) + " belongs to " + owner +
                              "; run quillory as that user or replace the link",
                          path_);
  }
}

// The temporary file of a prepared bulletin, where it goes, and how it was
// put there.
struct PreparedBulletin::Staged {
  Staged(BulletinPlace&& found, bool target_exists, const Failing& failing)
      : place(std::move(found)), temporary(place.place_, target_exists, failing) {}
  ~Staged() {
    if (spare_ticket >= 0) {
      (void)platform::remove_beside(place.place_, spare);
      platform::forget_on_interruption(spare_ticket);
    }
  }
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  // Renames the new bulletin over the old one, keeping the old one aside.
  void replace(const Failing& failing) {
    spare = temporary_name(place.place_.name());
    spare_ticket = platform::remove_beside_on_interruption(place.place_, spare);
    if (const Error error =
            platform::replace_keeping_old(place.place_, temporary.name(), spare, how)) {
      failing.fail("cannot replace", error);
    }
    // After an exchange the old file has the temporary file's name; else
    // that name is gone.
    if (how.kept != temporary.name()) temporary.keep();
    replaced = true;
  }

  // Once the bulletin is to stay: its directory's new names reach the disk,
  // and the old file kept aside goes. `flush` is false where the other
  // bulletin's directory, the same one, was just flushed.
  void settle(const std::string& path, bool flush) {
    Failing failing(path);
    failing.set_target(place.place_.shown_path());
    if (flush) {
      if (const Error error = platform::flush_directory(place.place_)) {
        failing.fail("cannot flush the directory of", error);
      }
    }
    if (const Error error = platform::drop_old(place.place_, how)) {
      failing.fail("cannot remove", error,
                   "the old bulletin kept aside as " + quoted_path(how.kept));
    }
    temporary.keep();
    if (spare_ticket >= 0) {
      platform::forget_on_interruption(spare_ticket);
      spare_ticket = -1;
    }
  }

  BulletinPlace place;
  TemporaryFile temporary;
  platform::Replacement how;
  std::string spare;
  int spare_ticket = -1;
  bool replaced = false;
};

PreparedBulletin::PreparedBulletin(BulletinPlace found, std::string_view content)
    : path_(found.path()), role_(found.role()) {
  Failing failing(path_);
  if (path_.empty()) {
    failing.fail("cannot open {} for writing", Error::of(ErrorKind::not_found),
                 "the bulletin path is empty");
  }
  if (found.error_) {
    // The temporary file beside it is what cannot be created.
    if (found.missing_directory_) failing.fail("cannot create", found.error_);
    failing.fail("cannot open {} for writing", found.error_);
  }
  const platform::FilePlace& place = found.place_;
  failing.set_target(place.shown_path());
  platform::FileHandle old_file;
  platform::FileAttributes old_attributes = place.info().attributes;
  if (place.exists()) {
    if (place.info().kind == platform::FileKind::directory) {
      failing.fail("cannot open {} for writing", Error::of(ErrorKind::is_directory));
    }
    if (place.info().kind != platform::FileKind::regular) {
      write_in_place(place, content, failing);
      return;
    }
    // A bulletin that the system would not let us open for writing stays a
    // failure, even though the rename would not need that. A link put at
    // its name since the run began is not followed: the rename replaces it.
    platform::FileInfo opened;
    const Error error =
        platform::open_at_place(place, platform::OpenFor::checking_writable, old_file, opened);
    if (error && !error.is(ErrorKind::too_many_links)) {
      failing.fail("cannot open {} for writing", error);
    }
    if (!error) old_attributes = opened.attributes;
  }
  const bool target_exists = place.exists();
  auto staged = std::make_unique<Staged>(std::move(found), target_exists, failing);
  TemporaryFile& temporary = staged->temporary;
  if (target_exists) copy_attributes(old_file.get(), temporary.handle(), old_attributes, failing);
  old_file = platform::FileHandle();
  write_content(temporary.handle(), content, failing);
  // The board reads the bulletin from the page cache either way; the flush
  // is for a crash soon after the rename, which could otherwise leave an
  // empty file where yesterday's bulletin was. Two small files a day make
  // its cost negligible.
  if (const Error error = platform::sync_to_disk(temporary.handle())) {
    failing.fail("cannot write", error);
  }
  temporary.close(failing);
  staged_ = std::move(staged);
}

PreparedBulletin::~PreparedBulletin() = default;
PreparedBulletin::PreparedBulletin(PreparedBulletin&&) noexcept = default;
PreparedBulletin& PreparedBulletin::operator=(PreparedBulletin&&) noexcept = default;

void PreparedBulletin::commit() {
  if (!staged_) return;
  {
    platform::InterruptionsHeldOff held_off;
    Failing failing(path_);
    failing.set_target(staged_->place.place_.shown_path());
    staged_->replace(failing);
  }
  const std::unique_ptr<Staged> staged = std::move(staged_);
  staged->settle(path_, true);
}

void put_in_place_together(PreparedBulletin& first, PreparedBulletin& second) {
  using Staged = PreparedBulletin::Staged;
  Staged* const a = first.staged_.get();
  Staged* const b = second.staged_.get();
  {
    // An interruption between the two renames would leave today's first
    // bulletin beside yesterday's second one.
    platform::InterruptionsHeldOff held_off;
    Failing failing_a(first.path_);
    if (a) {
      failing_a.set_target(a->place.place_.shown_path());
      a->replace(failing_a);
    }
    if (b) {
      Failing failing_b(second.path_);
      failing_b.set_target(b->place.place_.shown_path());
      try {
        b->replace(failing_b);
      } catch (const Failure& failure) {
        if (!a) throw;
        if (const Error error = platform::put_back(a->place.place_, a->how)) {
          throw Failure::stated(
              std::string(failure.what()) + "; " + first.role_ + " " + quoted_path(first.path_) +
                  " is today's: it could not be put back: " + platform::error_text(error),
              first.path_);
        }
        throw;
      }
    }
  }
  // Both are in place: whatever fails from here on leaves both new.
  const std::unique_ptr<Staged> kept_a = std::move(first.staged_);
  const std::unique_ptr<Staged> kept_b = std::move(second.staged_);
  if (a) a->settle(first.path_, true);
  if (b) b->settle(second.path_, !a || !platform::same_directory(a->place.place_, b->place.place_));
}

}  // namespace quillory
