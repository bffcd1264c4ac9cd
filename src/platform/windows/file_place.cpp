#include "platform/file_place.h"

#include <utility>

#include "platform/process.h"
#include "platform/windows/wide_path.h"
#include "platform/windows/windows_api.h"

namespace quillory::platform {

class PlaceAccess {
 public:
  static void set(FilePlace& place, std::string directory, std::string name, std::string shown,
                  bool exists, const FileInfo& info) {
    place.directory_path_ = std::move(directory);
    place.name_ = std::move(name);
    place.shown_path_ = std::move(shown);
    place.exists_ = exists;
    place.info_ = info;
  }
  static std::string path_of(const FilePlace& place, const std::string& name) {
    return place.directory_path_ + name;
  }
  static const std::string& directory(const FilePlace& place) { return place.directory_path_; }
};

namespace {

std::string path_of(const FilePlace& place, const std::string& name) {
  return PlaceAccess::path_of(place, name);
}

bool exists(const std::string& path) {
  return ::GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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
  if (resolved.exists && resolved.info.kind == FileKind::other) {
    // A device (NUL, CON) is written in place, by the name it was found by.
    PlaceAccess::set(place, {}, resolved.path, resolved.path, true, resolved.info);
    return {};
  }
  std::string full;
  if (const Error error = full_path(resolved.path, full)) return error;
  const std::size_t split = directory_length(full);
  if (split == 0 || split == full.size()) return Error::of(ErrorKind::is_directory);
  std::string directory = full.substr(0, split);
  if (!exists(directory)) {
    const Error error = last_error();
    missing_directory = error.is(ErrorKind::not_found);
    // As the system says it when a file is created in a missing directory.
    return missing_directory ? Error::from_system_code(ERROR_PATH_NOT_FOUND) : error;
  }
  PlaceAccess::set(place, std::move(directory), full.substr(split), resolved.path, resolved.exists,
                   resolved.info);
  return {};
}

Error create_beside(const FilePlace& place, const std::string& name, FileHandle& file) {
  return open_file(path_of(place, name), OpenFor::creating_new, file, LinkAtEnd::refused);
}

Error open_at_place(const FilePlace& place, OpenFor purpose, FileHandle& file, FileInfo& info) {
  FileHandle opened;
  // A device (NUL) is opened by the name it was found by, as it is held.
  const bool device = place.exists() && place.info().kind == FileKind::other;
  if (const Error error = open_file(path_of(place, place.name()), purpose, opened,
                                    device ? LinkAtEnd::followed : LinkAtEnd::refused)) {
    return error;
  }
  if (const Error error = file_info(opened.get(), info)) return error;
  // A device (NUL, CON) has no identity to compare: each open of it is
  // another. The one at the name is taken for the one found.
  if (info.kind == FileKind::other && place.info().kind == FileKind::other) {
    info.identity = place.info().identity;
  }
  file = std::move(opened);
  return {};
}

Error remove_beside(const FilePlace& place, const std::string& name) {
  return delete_file(path_of(place, name));
}

int remove_beside_on_interruption(const FilePlace& place, const std::string& name) {
  return remove_on_interruption(path_of(place, name));
}

Error replace_keeping_old(const FilePlace& place, const std::string& from, const std::string& spare,
                          Replacement& how) {
  const std::string target = path_of(place, place.name());
  const std::string source = path_of(place, from);
  const std::string backup = path_of(place, spare);
  if (!exists(target)) {
    if (!move_over(source, target)) return last_error();
    how = {Replacement::Old::none, {}};
    return {};
  }
  // The backup name keeps the old file until the replacement is to stay.
  if (::ReplaceFileW(wide_path(target).c_str(), wide_path(source).c_str(),
                     wide_path(backup).c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
    how = {Replacement::Old::kept, spare};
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
  how = {Replacement::Old::unguarded, {}};
  return {};
}

Error put_back(const FilePlace& place, const Replacement& how) {
  const std::string target = path_of(place, place.name());
  switch (how.old) {
    case Replacement::Old::kept:
      if (!move_over(path_of(place, how.kept), target)) return last_error();
      return {};
    case Replacement::Old::none:
      return delete_file(target);
    case Replacement::Old::unguarded:
      break;
  }
  return Error::from_system_code(ERROR_NOT_SUPPORTED);
}

Error drop_old(const FilePlace& place, const Replacement& how) {
  if (how.old != Replacement::Old::kept) return {};
  const Error error = delete_file(path_of(place, how.kept));
  if (error && !error.is(ErrorKind::not_found)) return error;
  return {};
}

Error flush_directory(const FilePlace&) {
  // Windows has no flush of a directory's names; the new file's data was
  // flushed before it took the old one's place.
  return {};
}

bool same_directory(const FilePlace& a, const FilePlace& b) {
  return PlaceAccess::directory(a) == PlaceAccess::directory(b);
}

Error remove_regular_files_beside(const FilePlace& place,
                                  const std::function<bool(std::string_view)>& which) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(wide_path(path_of(place, "*")).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  Error failed;
  do {
    const std::string name = narrow_path(entry.cFileName);
    if ((entry.dwFileAttributes & kNotPlain) || !which(name)) continue;
    const Error error = delete_file(path_of(place, name));
    if (error && !error.is(ErrorKind::not_found) && !failed) failed = error;
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return failed;
}

Error mirror_extended_attributes(Handle, Handle, std::string& attribute) {
  // The file's attributes are carried over by take_permissions.
  attribute.clear();
  return {};
}

}  // namespace quillory::platform
