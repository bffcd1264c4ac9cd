#include "bulletin/bulletin_file.h"

#include <utility>

#include "platform/file_system.h"

namespace quillory {
namespace {

using platform::Error;
using platform::ErrorKind;

// Keeps the temporary files' names below the system's limit of 255 bytes.
constexpr std::size_t kMostKeptNameBytes = 200;

// ".NAME.quillory-": what the temporary files' names of the bulletin named
// NAME begin with; the old bulletin kept aside has "old-" after it.
std::string temporary_stem(std::string_view bulletin_name) {
  return "." + std::string(bulletin_name.substr(0, kMostKeptNameBytes)) + ".quillory-";
}

std::string kept_stem(std::string_view bulletin_name) {
  return temporary_stem(bulletin_name) + "old-";
}

bool has_unique_letters(std::string_view entry, std::string_view stem) {
  return entry.size() == stem.size() + platform::kUniqueLength && entry.starts_with(stem) &&
         entry.substr(stem.size()).find_first_not_of(platform::kUniqueLetters) ==
             std::string_view::npos;
}

std::string directory_of(const std::string& path) {
  return path.substr(0, platform::directory_length(path));
}

// Every failure names the configured path; where links led elsewhere, the
// file they lead to too, because that is where the bulletin really is.
class Failing {
 public:
  Failing(const std::string& path, const platform::FilePlace& place)
      : path_(path),
        link_(place.through_link() ? "symbolic link to " + quoted_path(place.shown_path()) : "") {}
  Failure operator()(const std::string& what, Error error, const std::string& extra = {}) const {
    std::string detail = link_;
    if (!extra.empty()) detail += (detail.empty() ? "" : "; ") + extra;
    return Failure(what, path_, error, detail);
  }
  Failure stated(const std::string& role, const std::string& what) const {
    return Failure::stated(role + " " + quoted_path(path_) + what, path_);
  }

 private:
  const std::string& path_;
  std::string link_;
};

constexpr std::string_view kPutThere =
    ": another program put something in its place during the run";

// How long a bulletin written in place (a FIFO) may wait for its reader in
// all: a reader that holds the FIFO open and never reads would otherwise
// hold the run, and its lock every later night.
constexpr int kReaderWait = 10'000;  // milliseconds
// The failure of a FIFO whose reader is missing, or holds it and does not read.
constexpr std::string_view kNothingReads = " is a FIFO that nothing reads";

}  // namespace

bool is_temporary_name_of(std::string_view bulletin_name, std::string_view entry_name) {
  return has_unique_letters(entry_name, temporary_stem(bulletin_name));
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

BulletinPlan BulletinPlace::plan() const {
  BulletinPlan plan;
  const Failing failing(path_, place_);
  if (path_.empty()) {
    plan.failure = failing("cannot open {} for writing", Error::of(ErrorKind::not_found),
                           "the bulletin path is empty");
    return plan;
  }
  if (error_) {
    // A missing directory: the file beside the bulletin is what cannot be
    // created there.
    plan.failure =
        failing(missing_directory_ ? "cannot create" : "cannot open {} for writing", error_);
    return plan;
  }
  plan.target = place_.shown_path();
  plan.directory = directory_of(plan.target).empty() ? "." : directory_of(plan.target);
  plan.info = place_.info();
  plan.sticky_directory = place_.sticky_directory();
  if (place_.exists()) {
    const platform::FileInfo& info = place_.info();
    if (info.kind == platform::FileKind::directory) {
      plan.failure = failing("cannot open {} for writing", Error::of(ErrorKind::is_directory));
      return plan;
    }
    if (info.socket) {
      plan.failure = failing("cannot open {} for writing", Error::of(ErrorKind::no_reader));
      return plan;
    }
    if (info.kind == platform::FileKind::other) {
      plan.way = BulletinPlan::Way::in_place;
      return plan;
    }
    // A bulletin that the system would not let us open for writing stays a
    // failure, even though the rename would not need that.
    plan.way = BulletinPlan::Way::replace;
    bool same = true;
    if (const Error error = platform::open_found(place_, plan.old_file, same)) {
      plan.failure = failing("cannot open {} for writing", error);
      return plan;
    }
    if (!same) {
      plan.failure = failing.stated(role_, std::string(kPutThere));
      return plan;
    }
    // Its owner and permissions as they are now, from the file itself.
    (void)platform::file_info(plan.old_file.get(), plan.info);
  }
  if (const Error error = platform::may_create_beside(place_)) {
    plan.failure = failing(
        "cannot create", error,
        place_.exists() ? "temporary file in " + quoted_path(plan.directory) : std::string());
    return plan;
  }
  // A directory that can be written but not read shows nothing stale, and
  // nothing is claimed.
  std::vector<std::string> stale;
  (void)platform::regular_files_beside(
      place_, [&](std::string_view entry) { return is_temporary_name_of(place_.name(), entry); },
      stale);
  for (const std::string& name : stale) {
    plan.stale_files.push_back(directory_of(plan.target) + name);
  }
  return plan;
}

std::vector<std::string> BulletinPlace::kept_aside() const {
  std::vector<std::string> kept;
  if (error_ || !place_.found() || place_.info().kind == platform::FileKind::other) return kept;
  const std::string stem = kept_stem(place_.name());
  (void)platform::regular_files_beside(
      place_, [&](std::string_view entry) { return has_unique_letters(entry, stem); }, kept);
  for (std::string& name : kept) name = directory_of(place_.shown_path()) + name;
  return kept;
}

std::string BulletinPlace::kept_aside_warning(const std::string& kept) const {
  return quoted_path(kept) + " beside " + role_ + " " + quoted_path(path_) +
         " is an older one that a failed run kept aside; remove it once it is not wanted";
}

// The staged file of a prepared bulletin, and what its messages name.
struct PreparedBulletin::Staged {
  explicit Staged(BulletinPlace&& found) : place(std::move(found)) {}
  Failing failing() const { return Failing(place.path_, place.place_); }
  BulletinPlace place;
  platform::StagedFile file;
};

PreparedBulletin::PreparedBulletin(BulletinPlace found, std::string_view content) {
  BulletinPlan plan = found.plan();
  if (plan.failure) throw *plan.failure;
  auto staged = std::make_unique<Staged>(std::move(found));
  const platform::FilePlace& place = staged->place.place_;
  const Failing failing = staged->failing();
  // This run's lock says that no other run is writing them. Removing them
  // is no part of the run's outcome, so one that stays is no failure.
  for (const std::string& stale : plan.stale_files) {
    (void)platform::remove_regular_beside(place, stale.substr(directory_of(stale).size()));
  }
  if (plan.way == BulletinPlan::Way::in_place) {
    // A device or FIFO cannot be staged; it is written as it was found.
    platform::FileHandle file;
    bool same = true;
    const Error error = platform::open_found(place, file, same);
    if (!same) throw failing.stated(staged->place.role(), std::string(kPutThere));
    if (error.is(ErrorKind::no_reader) && place.info().fifo) {
      throw failing.stated(staged->place.role(), std::string(kNothingReads));
    }
    if (error) throw failing("cannot open {} for writing", error);
    if (const Error e = platform::write_all(file.get(), content, nullptr, kReaderWait)) {
      if (e.is(ErrorKind::no_reader) && place.info().fifo) {
        throw failing.stated(staged->place.role(), std::string(kNothingReads));
      }
      throw failing("cannot write", e);
    }
    if (const Error e = file.close()) throw failing("cannot write", e);
    return;
  }
  platform::StagedFile& file = staged->file;
  const std::string stem = temporary_stem(place.name());
  if (const Error error = file.create(place, stem, kept_stem(place.name()))) {
    throw failing(
        "cannot create", error,
        place.exists() ? "temporary file in " + quoted_path(plan.directory) : std::string());
  }
  // The new file takes the place of the old one, so it takes its owner,
  // group, ACL, user.* attributes and permission bits with it; a new file
  // keeps those it was created with.
  if (plan.way == BulletinPlan::Way::replace) {
    platform::StagedFile::Part part;
    std::string attribute;
    if (const Error error =
            file.take_over(plan.old_file.get(), plan.info.attributes, part, attribute)) {
      using Part = platform::StagedFile::Part;
      throw part == Part::owner   ? failing("cannot write", error)
      : part == Part::permissions ? failing("cannot set the permissions of", error)
      : attribute == "system.posix_acl_access"
          ? failing("cannot carry over the access ACL of", error)
          : failing("cannot carry over the extended attribute " + quoted_path(attribute) + " of",
                    error);
    }
    plan.old_file = platform::FileHandle();
  }
  if (const Error error = file.write(content)) throw failing("cannot write", error);
  if (const Error error = file.finish()) throw failing("cannot write", error);
  staged_ = std::move(staged);
}

PreparedBulletin::~PreparedBulletin() = default;
PreparedBulletin::PreparedBulletin(PreparedBulletin&&) noexcept = default;
PreparedBulletin& PreparedBulletin::operator=(PreparedBulletin&&) noexcept = default;

void put_in_place(PreparedBulletin& first, PreparedBulletin* second) {
  using Step = platform::CommitFailure::Step;
  PreparedBulletin::Staged* const staged[] = {first.staged_.get(),
                                              second ? second->staged_.get() : nullptr};
  const platform::CommitFailure failed = platform::commit_together(
      staged[0] ? &staged[0]->file : nullptr, staged[1] ? &staged[1]->file : nullptr);
  const PreparedBulletin::Staged* const which = staged[failed.which == 0 ? 0 : 1];
  const auto kept_path = [&](const PreparedBulletin::Staged& of) {
    return quoted_path(directory_of(of.place.place_.shown_path()) + failed.kept);
  };
  switch (failed.step) {
    case Step::none:
      break;
    case Step::replace: {
      const Failure failure = which->failing()("cannot replace", failed.error);
      if (!failed.put_back) throw failure;
      const BulletinPlace& today = staged[0]->place;
      std::string message =
          std::string(failure.what()) + "; " + today.role() + " " + quoted_path(today.path()) +
          " is today's: it could not be put back: " + platform::error_text(failed.put_back);
      if (!failed.kept.empty()) message += "; yesterday's is kept as " + kept_path(*staged[0]);
      throw Failure::stated(message, today.path());
    }
    case Step::flush:
      throw which->failing()("cannot flush the directory of", failed.error);
    case Step::remove:
      throw which->failing()("cannot remove", failed.error,
                             "the old bulletin kept aside as " + kept_path(*which));
  }
  first.staged_.reset();
  if (second) second->staged_.reset();
}

}  // namespace quillory
