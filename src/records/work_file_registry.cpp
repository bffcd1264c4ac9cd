#include "records/work_file_registry.h"

#include <utility>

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

// Why a regular file that is there cannot be opened for writing, when the
// system says it is not allowed: the file is another user's (a trial run as
// root leaves root's files), or it is read-only.
std::string not_writable(const platform::FileInfo& info) {
  if (platform::owned_by_this_user(info)) return "it is read-only";
  return "it was left by another user (" + platform::owner_text(info) +
         "); remove it or run quillory as that user";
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
    platform::FileInfo there;
    if (error.is(platform::ErrorKind::permission_denied) &&
        access != WorkFileRegistry::Access::reading && !platform::name_info(name, there) &&
        there.kind == platform::FileKind::regular) {
      throw Failure(failed_open(access), name, {}, not_writable(there));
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
    // open also gets here when an unrecorded file is there and may not be adopted: it relies on
    // this refusal rather than testing for that itself.
    if (error.is(platform::ErrorKind::already_exists))
      throw Failure("cannot create", name, {}, kNotOurs);
    throw Failure("cannot create", name, error);
  }
  if (const platform::Error examined = platform::file_info(file.get(), info)) {
    throw Failure("cannot examine", name, examined);
  }
  return file;
}

// What stands at `name`, as `info` (links not followed) says, in words.
std::string what_stands(const std::string& name, const platform::FileInfo& info) {
  if (info.kind == platform::FileKind::other) {
    if (info.fifo) return "a FIFO";
    if (platform::is_symbolic_link(name)) return "a symbolic link";
    return "a socket or a device";
  }
  if (info.names > 1) return "a file with " + std::to_string(info.names) + " names (a hard link)";
  return "a file of " + std::to_string(info.size) + (info.size == 1 ? " byte" : " bytes");
}

// plan_leftover's decision; a failure it meets is the plan's.
void plan_into(LeftoverPlan& plan) {
  const std::string& name = plan.name;
  if (const platform::Error error = platform::name_info(name, plan.seen)) {
    if (!error.is(platform::ErrorKind::not_found)) throw Failure("cannot examine", name, error);
    plan.step = LeftoverPlan::Step::create;
    if (const platform::Error refused = platform::may_create_in("")) {
      throw Failure("cannot create", name, refused);
    }
    return;
  }
  if (plan.seen.kind == platform::FileKind::directory) {
    throw Failure("cannot open {} for writing", name,
                  platform::Error::of(platform::ErrorKind::is_directory));
  }
  plan.what = what_stands(name, plan.seen);
  if (plan.seen.kind == platform::FileKind::other || plan.seen.names > 1) {
    // Removed, never opened: a FIFO would hold the run, a device would be
    // written, a link would lead elsewhere. A file with another name too
    // (a hard link) is another file's: emptying it would empty that one.
    plan.step = LeftoverPlan::Step::remove_unopened;
  } else {
    // A regular leftover is opened now, as the reset writes it: the open
    // tells whether it may be written, and what is opened is checked to be
    // what was seen.
    plan.step = LeftoverPlan::Step::empty_then_remove;
    platform::FileInfo opened;
    plan.file = open_in_place(name, WorkFileRegistry::Access::writing, opened);
    if (opened.kind != platform::FileKind::regular || opened.names > 1 ||
        !(opened.identity == plan.seen.identity)) {
      throw Failure(failed_open(WorkFileRegistry::Access::writing), name, {}, kNotOurs);
    }
  }
  // Either way the name is removed: the directory must let it be.
  if (const platform::Error refused = platform::may_create_in("")) {
    throw Failure("cannot delete", name, refused);
  }
  plan.removal_untried = platform::removal_needs_ownership("", plan.seen);
}

}  // namespace

platform::FileHandle WorkFileRegistry::open(const std::string& name, Access access) {
  auto made = made_.find(name);
  if (made == made_.end()) {
    if (access == Access::reading) {
      // Nothing made it in this run: a missing file is told as such, and a
      // file there is not the run's.
      platform::FileInfo there;
      if (!platform::name_info(name, there)) throw Failure(failed_open(access), name, {}, kNotOurs);
      throw Failure(failed_open(access), name, platform::Error::of(platform::ErrorKind::not_found));
    }
    platform::FileInfo info;
    platform::FileHandle held = create(name, info);
    made = made_.emplace(name, Made{std::move(held), info.identity}).first;
  }
  // The name must still lead to the held file: no other file can have its
  // identity while it is held.
  platform::FileInfo info;
  platform::FileHandle file = open_in_place(name, access, info);
  if (info.kind != platform::FileKind::regular || !(info.identity == made->second.identity)) {
    throw Failure(failed_open(access), name, {}, kNotOurs);
  }
  if (access == Access::writing) empty(file, name);
  return file;
}

void WorkFileRegistry::remove(const std::string& name) {
  const auto made = made_.find(name);
  if (made == made_.end()) {
    if (const platform::Error error = platform::delete_file(name)) {
      throw Failure("cannot delete", name, error);
    }
    return;
  }
  platform::FileInfo there;
  if (const platform::Error error = platform::name_info(name, there)) {
    throw Failure("cannot delete", name, error);
  }
  if (!(there.identity == made->second.identity))
    throw Failure("cannot delete", name, {}, kNotOurs);
  if (const platform::Error error = platform::delete_open_file(made->second.held.get(), name)) {
    throw Failure("cannot delete", name, error);
  }
  made_.erase(made);
}

LeftoverPlan WorkFileRegistry::plan_leftover(const std::string& name) {
  LeftoverPlan plan;
  plan.name = name;
  try {
    plan_into(plan);
  } catch (const Failure& failure) {
    plan.step = LeftoverPlan::Step::fail;
    plan.file = {};
    plan.failure = failure;
  }
  return plan;
}

platform::FileHandle WorkFileRegistry::carry_out(LeftoverPlan& plan) {
  const std::string& name = plan.name;
  platform::FileInfo info;
  switch (plan.step) {
    case LeftoverPlan::Step::fail:
      throw *plan.failure;
    case LeftoverPlan::Step::create:
      return create(name, info);
    case LeftoverPlan::Step::remove_unopened: {
      // Still what the plan saw, or another program is at work: what it put
      // there is neither opened nor removed.
      platform::FileInfo now;
      if (platform::name_info(name, now) || now.kind != plan.seen.kind ||
          !(now.identity == plan.seen.identity)) {
        throw Failure("cannot delete", name, {}, kNotOurs);
      }
      if (const platform::Error error = platform::delete_file(name)) {
        throw Failure("cannot delete", name, error);
      }
      return create(name, info);
    }
    case LeftoverPlan::Step::empty_then_remove:
      empty(plan.file, name);
      return std::move(plan.file);
  }
  throw Failure("cannot reset", name, {}, "the reset has no step for it");
}

}  // namespace quillory
