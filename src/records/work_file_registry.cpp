#include "records/work_file_registry.h"

#include "records/failure.h"

namespace quillory {
namespace {

const char* access_name(WorkFileRegistry::Access access) {
  switch (access) {
    case WorkFileRegistry::Access::reading:
      return "reading";
    case WorkFileRegistry::Access::writing:
      return "writing";
    case WorkFileRegistry::Access::appending:
      return "appending";
  }
  return "?";
}

platform::OpenFor in_place(WorkFileRegistry::Access access) {
  switch (access) {
    case WorkFileRegistry::Access::reading:
      return platform::OpenFor::reading_in_place;
    case WorkFileRegistry::Access::writing:
      return platform::OpenFor::writing_in_place;
    case WorkFileRegistry::Access::appending:
      return platform::OpenFor::updating_in_place;
  }
  return platform::OpenFor::reading_in_place;
}

constexpr const char* kNotOurs = "another program put something in its place during the run";

std::string failed_open(WorkFileRegistry::Access access) {
  return std::string("cannot open {} for ") + access_name(access);
}

// Opens `name` in place: no link followed, no waiting, nothing emptied.
platform::FileHandle open_in_place(const std::string& name, WorkFileRegistry::Access access,
                                   platform::FileInfo& info) {
  platform::FileHandle file;
  const platform::Error error =
      platform::open_file(name, in_place(access), file, platform::LinkAtEnd::refused);
  if (error) {
    // A refused link is told as too many links, whose text ("Too many
    // levels of symbolic links") would mislead.
    if (error.is(platform::ErrorKind::too_many_links) && platform::is_symbolic_link(name)) {
      throw Failure(failed_open(access), name, {},
                    "it is a symbolic link, and work files are never used through one");
    }
    throw Failure(failed_open(access), name, error);
  }
  if (const platform::Error examined = platform::file_info(file.get(), info)) {
    throw Failure("cannot examine", name, examined);
  }
  return file;
}

void empty(platform::FileHandle& file, const std::string& name) {
  if (const platform::Error error = platform::truncate_file(file.get())) {
    throw Failure("cannot empty", name, error);
  }
}

platform::FileHandle create(const std::string& name, platform::FileInfo& info) {
  platform::FileHandle file;
  const platform::Error error = platform::open_file(name, platform::OpenFor::creating_private, file,
                                                    platform::LinkAtEnd::refused);
  if (error) {
    if (error.is(platform::ErrorKind::already_exists))
      throw Failure("cannot create", name, {}, kNotOurs);
    throw Failure("cannot create", name, error);
  }
  if (const platform::Error examined = platform::file_info(file.get(), info)) {
    throw Failure("cannot examine", name, examined);
  }
  return file;
}

}  // namespace

platform::FileHandle WorkFileRegistry::open(const std::string& name, Access access) {
  platform::FileInfo info;
  const auto made = made_.find(name);
  if (made != made_.end()) {
    platform::FileHandle file = open_in_place(name, access, info);
    if (info.kind != platform::FileKind::regular || !(info.identity == made->second)) {
      throw Failure(failed_open(access), name, {}, kNotOurs);
    }
    if (access == Access::writing) empty(file, name);
    return file;
  }
  platform::FileInfo there;
  const bool something_there = !platform::name_info(name, there);
  if (access == Access::reading) {
    // Nothing made it in this run: a missing file is told as such, and a
    // file there is not the run's.
    if (something_there) throw Failure(failed_open(access), name, {}, kNotOurs);
    throw Failure(failed_open(access), name, platform::Error::of(platform::ErrorKind::not_found));
  }
  platform::FileHandle file = create(name, info);
  made_.emplace(name, info.identity);
  return file;
}

void WorkFileRegistry::forget(std::string_view name) {
  const auto made = made_.find(name);
  if (made != made_.end()) made_.erase(made);
}

platform::FileHandle WorkFileRegistry::open_leftover(const std::string& name) {
  platform::FileInfo there;
  if (!platform::name_info(name, there) &&
      (there.kind == platform::FileKind::other ||
       (there.kind == platform::FileKind::regular && there.names > 1))) {
    // Removed, never opened: a FIFO would hold the run, a device would be
    // written, a link would lead elsewhere. A file with another name too
    // (a hard link) is another file's: emptying it would empty that one.
    if (const platform::Error error = platform::delete_file(name)) {
      throw Failure("cannot delete", name, error);
    }
  }
  platform::FileInfo info;
  if (platform::name_info(name, there)) return create(name, info);
  platform::FileHandle file = open_in_place(name, Access::writing, info);
  if (info.kind != platform::FileKind::regular || info.names > 1) {
    throw Failure(failed_open(Access::writing), name, {}, kNotOurs);
  }
  empty(file, name);
  return file;
}

}  // namespace quillory
