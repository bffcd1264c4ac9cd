#include "platform/file_place.h"

#include <utility>

#include "platform/place_steps.h"
#include "platform/process.h"
#include "platform/windows/wide_path.h"
#include "platform/windows/windows_api.h"

namespace quillory::platform {

namespace {

std::string path_of(const FilePlace& place, const std::string& name) {
  return place.directory_path() + name;
}

DWORD attributes_at(const std::string& path) {
  return ::GetFileAttributesW(wide_path(path).c_str());
}

bool move_over(const std::string& from, const std::string& to) {
  return ::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

Error find_place(const std::string& path, FilePlace& place, ForeignLink&, bool& missing_directory) {
  place = FilePlace();
  missing_directory = false;
  if (path.empty()) return Error::of(ErrorKind::not_found);
  ResolvedPath resolved;
  if (const Error error = resolve_links(path, resolved)) return error;
  auto set = [&](std::string directory, std::string name) {
    place.directory_path_ = std::move(directory);
    place.name_ = std::move(name);
    place.shown_path_ = resolved.path;
    place.through_link_ = resolved.path != path;
    place.exists_ = resolved.exists;
    place.info_ = resolved.info;
  };
  if (resolved.exists && resolved.info.kind == FileKind::other) {
    // A device (NUL, CON) is written in place, by the name it was found by.
    set({}, resolved.path);
    return {};
  }
  std::string full;
  if (const Error error = full_path(resolved.path, full)) return error;
  const std::size_t split = directory_length(full);
  if (split == 0 || split == full.size()) return Error::of(ErrorKind::is_directory);
  std::string directory = full.substr(0, split);
  if (attributes_at(directory) == INVALID_FILE_ATTRIBUTES) {
    const Error error = last_error();
    missing_directory = error.is(ErrorKind::not_found);
    // As the system says it when a file is created in a missing directory.
    return missing_directory ? Error::from_system_code(ERROR_PATH_NOT_FOUND) : error;
  }
  set(std::move(directory), full.substr(split));
  return {};
}

Error open_found(const FilePlace& place, FileHandle& file, bool& same) {
  FileHandle opened;
  // A device (NUL) is opened by the name it was found by, as it is held.
  const bool device = place.info().kind == FileKind::other;
  const Error error = open_file(path_of(place, place.name()),
                                device ? OpenFor::writing_in_place : OpenFor::checking_writable,
                                opened, device ? LinkAtEnd::followed : LinkAtEnd::refused);
  // A link put at the name since it was found.
  same = !error.is(ErrorKind::too_many_links);
  if (error) return same ? error : Error();
  FileInfo info;
  if (const Error examined = file_info(opened.get(), info)) return examined;
  // A device (NUL, CON) has no identity to compare: each open of it is
  // another. The one at the name is taken for the one found.
  same = info.kind == place.info().kind && (device || info.identity == place.info().identity);
  if (same) file = std::move(opened);
  return {};
}

Error may_create_beside(const FilePlace& place) { return may_create_in(place.directory_path()); }

Error regular_files_beside(const FilePlace& place,
                           const std::function<bool(std::string_view)>& which,
                           std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(wide_path(path_of(place, "*")).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  do {
    const std::string name = narrow_path(entry.cFileName);
    if (!(entry.dwFileAttributes & kNotPlain) && which(name)) names.push_back(name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return {};
}

Error remove_regular_beside(const FilePlace& place, const std::string& name) {
  const DWORD attributes = attributes_at(path_of(place, name));
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return {};
  }
  const Error error = delete_file(path_of(place, name));
  return error.is(ErrorKind::not_found) ? Error() : error;
}

Error create_beside(const FilePlace& place, const std::string& name, FileHandle& file) {
  return open_file(path_of(place, name), OpenFor::creating_new, file, LinkAtEnd::refused);
}

Error rename_beside(const FilePlace& place, const std::string& from, const std::string& to) {
  if (!move_over(path_of(place, from), path_of(place, to))) return last_error();
  return {};
}

Error remove_beside(const FilePlace& place, const std::string& name) {
  return delete_file(path_of(place, name));
}

int remove_beside_on_interruption(const FilePlace& place, const std::string& name) {
  return remove_on_interruption(path_of(place, name));
}

Error StagedFile::take_over(Handle, const FileAttributes& attributes, Part& part,
                            std::string& attribute) {
  // The file's attributes are all there is to carry over.
  attribute.clear();
  part = Part::owner;
  if (const Error error = take_owner(file_.get(), attributes)) return error;
  part = Part::permissions;
  return take_permissions(file_.get(), attributes);
}

Error Committing::replace() {
  const std::string target = path_of(place(), place().name());
  const std::string source = path_of(place(), staged_name());
  const DWORD attributes = attributes_at(target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Error::of(ErrorKind::is_directory);
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!move_over(source, target)) return last_error();
    old = Old::none;
    staged_gone();
    return {};
  }
  // The backup name keeps the old file until the replacement is to stay.
  const std::string backup = path_of(place(), kept());
  if (::ReplaceFileW(wide_path(target).c_str(), wide_path(source).c_str(),
                     wide_path(backup).c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
    old = Old::kept;
    staged_gone();
    return {};
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file already went to the backup name, the new one stayed
    // where it was: the old one goes back.
    (void)move_over(backup, target);
    return Error::from_system_code(static_cast<int>(code));
  }
  // A file system without the support ReplaceFile needs (some network
  // shares) can still move one file over another, without a way back.
  if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED) {
    return Error::from_system_code(static_cast<int>(code));
  }
  if (!move_over(source, target)) return last_error();
  old = Old::unguarded;
  staged_gone();
  return {};
}

Error Committing::put_back() {
  const std::string target = path_of(place(), place().name());
  switch (old) {
    case Old::kept:
      if (!move_over(path_of(place(), kept()), target)) return last_error();
      return {};
    case Old::none:
      return delete_file(target);
    case Old::unguarded:
      break;
  }
  return Error::from_system_code(ERROR_NOT_SUPPORTED);
}

Error Committing::flush() {
  // Windows has no flush of a directory's names; the new file's data was
  // flushed before it took the old one's place.
  return {};
}

Error Committing::drop_old() {
  if (old != Old::kept) return {};
  const Error error = delete_file(path_of(place(), kept()));
  return error.is(ErrorKind::not_found) ? Error() : error;
}

bool Committing::same_directory(const Committing& other) const {
  return place().directory_path() == other.place().directory_path();
}

}  // namespace quillory::platform
