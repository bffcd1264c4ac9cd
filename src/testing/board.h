// Test support: a board in a scratch directory, as the end-to-end tests set
// it up for the real program: its configuration, its log, and the names the
// configuration gives the log and the two bulletins. What else lies in the
// board's directory (yesterday's bulletins, links, FIFOs) is each test's own.
// Header-only, for the test binary.
#pragma once

#ifndef _WIN32
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#endif

#include <string>
#include <string_view>

#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace quillory::testing {

#ifndef _WIN32
// The user and group nobody, who may write nothing below /dev.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNobodyGroup = 65534;

// For a forked child of a root test: goes on as nobody (real, effective and
// saved ids, no supplementary groups), so that permission bits refuse it
// what they refuse any user. A child of an unprivileged test stays as it
// is. False when the ids could not be dropped.
inline bool drop_to_nobody() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kNobodyGroup, kNobodyGroup, kNobodyGroup) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0 && ::geteuid() != 0;
}
#endif

#ifndef _WIN32
// Makes a socket at `path` (bound, then closed: the name stays), as a
// program of the board's user may leave one.
inline void make_socket(const std::filesystem::path& path) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(s);
}
#endif

struct Board {
  // The five lines of its quillory.cfg.
  std::string configuration() const {
    return configuration_text(bbs, sysop, log_path, ansi_path, mono_path);
  }

  // Writes quillory.cfg and the log (at log_path, below the directory).
  void set_up(std::string_view log) const {
    write_file(dir / "quillory.cfg", configuration());
    write_file(dir / log_path, log);
  }

#ifndef _WIN32
  // Gives the directory and everything below it to nobody, for a run that
  // goes on unprivileged; a test that is not root keeps them.
  void give_to_nobody() const {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown(dir.path().c_str(), kNobody, kNobodyGroup), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobodyGroup), 0) << entry.path();
    }
  }
#endif

  TempDir dir;
  std::string bbs = "Night Owl BBS";  // 13 characters
  std::string sysop = "Olive Operator";
  std::string log_path = "ACTIVITY.LOG";
  std::string ansi_path = "BULLETIN.ANS";
  std::string mono_path = "BULLETIN.TXT";
};

}  // namespace quillory::testing
