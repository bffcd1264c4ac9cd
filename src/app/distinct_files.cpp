#include "app/distinct_files.h"

#include <string>
#include <vector>

#include "app/configuration.h"
#include "platform/file_system.h"
#include "records/failure.h"
#include "records/work_files.h"

namespace quillory {
namespace {

struct RunFile {
  std::string role;  // "the log", "the work file", ...
  std::string path;
  const BulletinPlace* place = nullptr;  // a bulletin's, found before
};

// A path that leads nowhere (missing, a dangling link, a loop of links, a
// directory that may not be searched) counts as one where no file exists.
struct Found {
  bool exists = false;
  platform::FileInfo info;
};

Found find(const RunFile& file) {
  Found found;
  if (file.place) {
    found.exists = file.place->exists();
    found.info = file.place->info();
  } else {
    found.exists = !platform::path_info(file.path, found.info);
  }
  return found;
}

bool same_file(const RunFile& file_a, const RunFile& file_b) {
  const std::string& a = file_a.path;
  const std::string& b = file_b.path;
  if (a.empty() || b.empty()) return false;
  const Found fa = find(file_a);
  const Found fb = find(file_b);
  // A device or FIFO can be written in several roles at once (/dev/null as
  // both bulletins) without harm to either; a directory is refused where it
  // is opened.
  auto exempt = [](const Found& f) {
    return f.exists && f.info.kind != platform::FileKind::regular;
  };
  if (exempt(fa) || exempt(fb)) return false;
  if (fa.exists && fb.exists) return fa.info.identity == fb.info.identity;
  const std::string resolved = platform::absolute_path(a);
  return !resolved.empty() && resolved == platform::absolute_path(b);
}

[[noreturn]] void fail(const RunFile& file, const RunFile& other) {
  std::string message = file.role + " " + quoted_path(file.path) + " is " + other.role;
  // A work file's role is nothing without its name.
  if (other.path != file.path || other.role == "the work file")
    message += " " + quoted_path(other.path);
  throw Failure::stated(message, file.path);
}

}  // namespace

void check_distinct_files(const Configuration& configuration, const BulletinPlace& ansi_place,
                          const BulletinPlace& mono_place) {
  const RunFile log{"the log", configuration.log_path};
  const RunFile settings{"the configuration file", kConfigurationFile};
  const RunFile ansi{"the ANSI bulletin", configuration.ansi_bulletin_path, &ansi_place};
  const RunFile mono{"the monochrome bulletin", configuration.mono_bulletin_path, &mono_place};
  std::vector<RunFile> work_files;
  for (const char* name : kWorkFiles) work_files.push_back({"the work file", name});

  auto distinct = [](const RunFile& file, const RunFile& other) {
    if (same_file(file, other)) fail(file, other);
  };
  for (const RunFile* bulletin : {&ansi, &mono}) {
    distinct(*bulletin, log);
    distinct(*bulletin, settings);
    if (bulletin == &ansi) distinct(ansi, mono);
    for (const RunFile& work_file : work_files) distinct(*bulletin, work_file);
  }
  for (const RunFile& work_file : work_files) distinct(log, work_file);
}

}  // namespace quillory
