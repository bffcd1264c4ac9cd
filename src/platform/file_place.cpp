#include "platform/file_place.h"

#include "platform/place_steps.h"
#include "platform/process.h"

namespace quillory::platform {

StagedFile::~StagedFile() {
  file_ = FileHandle();
  if (!name_.empty()) (void)remove_beside(*place_, name_);
  forget();
}

Error StagedFile::create(const FilePlace& place, std::string_view prefix,
                         std::string_view kept_prefix) {
  place_ = &place;
  Error error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = unique_name(prefix);
    // An interruption removes the file, so it must not fall between its
    // creation and its naming.
    InterruptionsHeldOff held_off;
    error = create_beside(place, name, file_);
    if (!error) {
      ticket_ = remove_beside_on_interruption(place, name);
      name_ = std::move(name);
      kept_name_ = unique_name(kept_prefix);
      return {};
    }
    if (!error.is(ErrorKind::already_exists)) break;
  }
  return error;
}

Error StagedFile::write(std::string_view bytes) { return write_all(file_.get(), bytes); }

Error StagedFile::finish() {
  // The board reads the file from the page cache either way; the flush is
  // for a crash soon after the rename, which could otherwise leave an empty
  // file where the old one was.
  if (const Error error = sync_to_disk(file_.get())) return error;
  return file_.close();
}

void StagedFile::forget() {
  forget_on_interruption(ticket_);
  ticket_ = -1;
  name_.clear();
}

Error Committing::rename_staged(const std::string& to) {
  if (const Error error = rename_beside(place(), staged_name(), to)) return error;
  forget_on_interruption(file->ticket_);
  file->ticket_ = remove_beside_on_interruption(place(), to);
  file->name_ = to;
  return {};
}

CommitFailure commit_together(StagedFile* first, StagedFile* second) {
  // A signal between the two renames would leave the first file new beside
  // the second one old.
  const InterruptionsHeldOff held(true);
  Committing a(first), b(second);
  if (first) {
    if (const Error error = a.replace()) return {CommitFailure::Step::replace, 0, error, {}, {}};
  }
  if (second) {
    if (const Error error = b.replace()) {
      CommitFailure failed{CommitFailure::Step::replace, 1, error, {}, {}};
      if (first) failed.put_back = a.put_back();
      if (failed.put_back && a.old == Committing::Old::kept) failed.kept = a.kept();
      return failed;
    }
  }
  // Both are in place: every step from here on is tried, the first failure
  // told.
  CommitFailure result;
  auto note = [&](CommitFailure::Step step, int which, Error error, const std::string& kept) {
    if (error && result.step == CommitFailure::Step::none) result = {step, which, error, {}, kept};
  };
  if (first) note(CommitFailure::Step::flush, 0, a.flush(), {});
  if (second && !(first && a.same_directory(b))) note(CommitFailure::Step::flush, 1, b.flush(), {});
  if (first) note(CommitFailure::Step::remove, 0, a.drop_old(), a.kept());
  if (second) note(CommitFailure::Step::remove, 1, b.drop_old(), b.kept());
  return result;
}

}  // namespace quillory::platform
