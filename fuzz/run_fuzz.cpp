// A whole run, in process, in a fresh directory per input: a fuzzed log,
// a fuzzed board and SysOp name, bulletin paths drawn from a set of
// ordinary and awkward ones (a subdirectory, a missing directory, a link,
// a dangling link, both bulletins on one path, a work file, the log itself,
// a directory, /dev/null), old bulletins or none, and leftover work files
// (one of them perhaps a directory). Now and then the configuration itself
// is raw bytes.
//
// Whatever happens, the run returns or fails with a message (no crash, no
// sanitizer report, no hang), and afterwards:
// - the directory holds nothing but the configuration, the log, work
//   files and bulletins: no temporary file is left behind;
// - a complete run leaves no file1.dat to file4.dat, and each bulletin on
//   an ordinary path is complete: its exact length, its first and last
//   bytes;
// - a run that ends early for want of downloads touches no bulletin;
// - after a failure both bulletins are exactly the old ones, or both are
//   complete new ones: never one of each.
#include <fuzzer/FuzzedDataProvider.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "app/configuration.h"
#include "app/run.h"
#include "bulletin/ansi_bulletin.h"
#include "bulletin/mono_bulletin.h"
#include "fuzz/fuzz_support.h"
#include "records/failure.h"
#include "records/today.h"
#include "scan/log_scanner.h"
#include "screen/console.h"
#include "tally/name_tally.h"

namespace quillory::fuzz {
namespace {

namespace fs = std::filesystem;

const std::string kOldAnsi = "old ANSI bulletin\r\n";
const std::string kOldMono = "old monochrome bulletin\r\n";

struct BulletinPath {
  const char* path;
  bool ordinary;  // a regular file that the run creates or replaces
};
// Index 0 and 1 are the usual paths; the others are awkward.
constexpr BulletinPath kPaths[] = {
    {"BULLETIN.ANS", true},
    {"BULLETIN.TXT", true},
    {"sub/NEW.BUL", true},
    {"link.BUL", true},
    {"dangling.BUL", true},
    {"missing/X.BUL", false},
    {"ACTIVITY.LOG", false},
    {"file1.dat", false},
    {"quillory.cfg", false},
    {"sub", false},
    {"", false},
    {"/dev/null", false},
};
constexpr std::size_t kPathCount = std::size(kPaths);
// What the links point at, and the names a run may leave.
constexpr const char* kLinkTarget = "linked.BUL";
constexpr const char* kDanglingTarget = "gone.BUL";
const std::set<std::string> kAllowed = {
    "quillory.cfg", "ACTIVITY.LOG", "file1.dat",    "file2.dat",    "file3.dat",
    "file4.dat",    "file5.dat",    "BULLETIN.ANS", "BULLETIN.TXT", "sub",
    "sub/NEW.BUL",  "link.BUL",     "dangling.BUL", kLinkTarget,    kDanglingTarget,
};

std::optional<std::string> bytes_of(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where the bytes of a bulletin path end up (links followed).
std::string landing(const std::string& path) {
  if (path == "link.BUL") return kLinkTarget;
  if (path == "dangling.BUL") return kDanglingTarget;
  return path;
}

bool complete_ansi(const std::string& b, std::size_t expected) {
  return b.size() == expected && b.starts_with("\x1b[40m\x1b[2J\r\n") &&
         b.ends_with("\x1b[19H\x1b[0m@PAUSE@\r\n");
}
bool complete_mono(const std::string& b, std::size_t expected) {
  return b.size() == expected && b.ends_with("\r\n");
}

void run(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool raw_configuration = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  // The names stay on their lines: no CR, no LF (an LF right before the
  // line's CR would keep the CR in the line) and no end-of-data mark.
  const auto line_text = [&](std::size_t most) {
    std::string text = in.ConsumeRandomLengthString(most);
    std::erase_if(text, [](char ch) { return ch == '\r' || ch == '\n' || ch == '\x1a'; });
    return text;
  };
  const std::string bbs = line_text(30);
  const std::string sysop = line_text(40);
  const auto pick = [&] {
    // Mostly the usual pair.
    const int k = in.ConsumeIntegralInRange<int>(0, 2 * static_cast<int>(kPathCount) - 1);
    return k < static_cast<int>(kPathCount) ? static_cast<std::size_t>(k) : k % 2;
  };
  const std::size_t ansi = pick();
  const std::size_t mono = pick();
  const bool old_bulletins = in.ConsumeBool();
  const std::uint8_t leftovers = in.ConsumeIntegral<std::uint8_t>();
  const std::string raw = raw_configuration ? in.ConsumeRandomLengthString(200) : std::string();
  const std::string log = in.ConsumeRemainingBytesAsString();

  const fs::path dir = ScratchDir::path() / "run";
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir / "sub");
  fs::current_path(dir);
  fs::create_symlink(kLinkTarget, "link.BUL");
  fs::create_symlink(kDanglingTarget, "dangling.BUL");
  const std::string ansi_path = kPaths[ansi].path;
  const std::string mono_path = kPaths[mono].path;
  if (raw_configuration) {
    put("quillory.cfg", raw);
  } else {
    put("quillory.cfg",
        bbs + "\r\n" + sysop + "\r\nACTIVITY.LOG\r\n" + ansi_path + "\r\n" + mono_path + "\r\n");
  }
  put("ACTIVITY.LOG", log);
  if (old_bulletins) {
    for (const char* name : {"BULLETIN.ANS", "sub/NEW.BUL", kLinkTarget}) put(name, kOldAnsi);
    put("BULLETIN.TXT", kOldMono);
  }
  for (int i = 0; i < 5; ++i) {
    const std::string name = "file" + std::to_string(i + 1) + ".dat";
    if (leftovers & (1u << i)) put(name, "\"LEFT.ZIP\",3\r\n\"OVER\"\r\n");
  }
  if ((leftovers & 0xE0) == 0xE0) {
    fs::create_directory("file" + std::to_string(leftovers % 5 + 1) + ".dat", ignored);
  }
  std::map<std::string, std::optional<std::string>> before;
  for (const auto& name : kAllowed) before[name] = bytes_of(name);

  std::string failure;
  bool failed = false;
  {
    const auto files = std::make_unique<Channels>();
    const auto screen = std::make_unique<Console>();
    try {
      const platform::FileHandle lock = lock_the_directory();
      std::vector<std::string> warnings;
      run_sequence(*files, *screen, warnings);
    } catch (const Failure& f) {
      failed = true;
      failure = f.what();
    }
    files->close_all();
  }
  const std::string detail = "bbs " + shown(bbs) + " ansi " + shown(ansi_path) + " mono " +
                             shown(mono_path) + " failure " + shown(failure) + " log " + shown(log);
  // Nothing but the files of the board and the run.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    check(kAllowed.count(name) == 1, "an unexpected file was left behind", name + "; " + detail);
  }

  const bool usual = !raw_configuration && kPaths[ansi].ordinary && kPaths[mono].ordinary &&
                     landing(ansi_path) != landing(mono_path);
  if (!usual) {
    fs::current_path(ScratchDir::path());
    return;
  }
  // What the run read, read again as it read it (neither file changed):
  // the configuration, and the scan's since date and downloads.
  Configuration c;
  LogScan scan;
  {
    const auto files = std::make_unique<Channels>();
    const auto screen = std::make_unique<Console>();
    const auto names = std::make_unique<NameTally>();
    try {
      c = read_configuration(*files);
      scan.since_date = today_text();
      LogReading reading;
      read_log_through(c.log_path, *files, *screen, scan, *names, reading);
    } catch (const Failure& f) {
      check(failed, "what a complete run read fails when read again", f.what());
    }
    files->close_all();
  }
  const std::size_t ansi_size = ansi_bulletin_size(c.bbs_name, scan.since_date);
  const std::size_t mono_size = mono_bulletin_size(c.bbs_name, scan.since_date);
  if (!failed) {
    check(c.log_path == "ACTIVITY.LOG" && c.ansi_bulletin_path == ansi_path &&
              c.mono_bulletin_path == mono_path,
          "the configuration did not read back", detail);
  }
  const auto ansi_now = bytes_of(landing(ansi_path));
  const auto mono_now = bytes_of(landing(mono_path));
  const auto& ansi_before = before[landing(ansi_path)];
  const auto& mono_before = before[landing(mono_path)];
  if (!failed && scan.downloads_found > 0) {
    for (const char* name : {"file1.dat", "file2.dat", "file3.dat", "file4.dat"}) {
      check(!fs::exists(name), "a work file stayed after a complete run", detail);
    }
    check(ansi_now && complete_ansi(*ansi_now, ansi_size), "ANSI bulletin incomplete", detail);
    check(mono_now && complete_mono(*mono_now, mono_size), "monochrome bulletin incomplete",
          detail);
  } else if (!failed) {
    check(ansi_now == ansi_before && mono_now == mono_before,
          "a bulletin changed in a run without downloads", detail);
  } else {
    const bool ansi_new = ansi_now != ansi_before;
    const bool mono_new = mono_now != mono_before;
    check(!ansi_new || (ansi_now && complete_ansi(*ansi_now, ansi_size)),
          "a failed run left an ANSI bulletin that is neither old nor complete", detail);
    check(!mono_new || (mono_now && complete_mono(*mono_now, mono_size)),
          "a failed run left a monochrome bulletin that is neither old nor complete", detail);
    check(ansi_new == mono_new, "a failed run left one new bulletin beside an old one", detail);
  }
  fs::current_path(ScratchDir::path());
}

}  // namespace
}  // namespace quillory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillory::fuzz::run(data, size);
  return 0;
}
