// Replacing a bulletin: with real faults (a full device, a file-size limit,
// a directory in the bulletin's place, a missing directory) the old bulletin
// must survive byte for byte and no temporary file may stay behind; on
// success the bulletin's links, permission bits and owner stay as they were.
// The tests may run as root, for whom permissions never refuse anything, so
// no fault here is made with permission bits, except in a child process
// that runs as nobody.
#include "bulletin/bulletin_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/error.h"
#include "records/failure.h"
#include "testing/board.h"
#include "testing/failure_of.h"
#include "testing/posix_only.h"
#include "testing/replace_bulletin.h"
#include "testing/temp_dir.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::failure_of;
using testing::replace_bulletin;
using testing::TempDir;

const std::string kOld = "yesterday's bulletin\r\n";
const std::string kNew = std::string(3000, 'N') + "\r\n";

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string bytes_at(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifndef _WIN32
mode_t permissions_of(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(BulletinFile, ExistingBulletinIsReplacedEntirelyAndKeepsItsPermissionBits) {
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0604}) {
    TempDir dir;
    const std::string path = dir.make("bulletin.ans", std::string(10000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const ScopedUmask umask(077);  // the new file must not take its bits from the umask

    replace_bulletin(path, kNew);

    EXPECT_EQ(bytes_at(path), kNew);
    EXPECT_EQ(permissions_of(path), mode) << std::oct << mode;
    EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
  }
}

TEST(BulletinFile, NewBulletinGetsThePermissionsOfAPlainlyCreatedFile) {
  for (const mode_t mask : {022, 027, 002, 077}) {
    TempDir dir;
    const ScopedUmask umask(mask);
    const std::string path = dir.path("bulletin.mon");

    replace_bulletin(path, kNew);

    EXPECT_EQ(bytes_at(path), kNew);
    EXPECT_EQ(permissions_of(path), 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.mon"});
  }
}

#else
POSIX_ONLY_TEST(BulletinFile, ExistingBulletinIsReplacedEntirelyAndKeepsItsPermissionBits,
                "permission bits")
POSIX_ONLY_TEST(BulletinFile, NewBulletinGetsThePermissionsOfAPlainlyCreatedFile, "the umask")
#endif

TEST(BulletinFile, PlainNameIsWrittenInTheCurrentDirectory) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path(""));
  replace_bulletin("bulletin.mon", kNew);
  fs::current_path(before);
  EXPECT_EQ(dir.bytes_of("bulletin.mon"), kNew);
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.mon"});
}

#ifndef _WIN32
TEST(BulletinFile, SymbolicLinkStaysALinkAndItsTargetGetsTheContent) {
  struct Case {
    const char* name;
    bool relative;
    bool chained;
  };
  for (const Case c : {Case{"relative", true, false}, Case{"absolute", false, false},
                       Case{"link to a link", true, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path("boards"));
    fs::create_directory(dir.path("real"));
    const std::string target = dir.make("real/bulletin.ans", kOld);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string pointed = c.relative ? "../real/bulletin.ans" : target;
    std::string link = dir.path("boards/bulletin.ans");
    fs::create_symlink(pointed, link);
    if (c.chained) {
      fs::create_symlink("bulletin.ans", dir.path("boards/alias.ans"));
      link = dir.path("boards/alias.ans");
    }

    replace_bulletin(link, kNew);

    EXPECT_TRUE(fs::is_symlink(dir.path("boards/bulletin.ans")));
    EXPECT_EQ(fs::read_symlink(dir.path("boards/bulletin.ans")).string(), pointed);
    EXPECT_EQ(bytes_at(target), kNew);
    EXPECT_EQ(permissions_of(target), 0640);
    EXPECT_EQ(names_in(dir.path("real")), std::set<std::string>{"bulletin.ans"});
    EXPECT_EQ(names_in(dir.path("boards")).size(), c.chained ? 2u : 1u);
  }
}

TEST(BulletinFile, DanglingLinkGetsItsTargetCreatedWhereItPoints) {
  TempDir dir;
  fs::create_directory(dir.path("real"));
  fs::create_symlink("real/bulletin.ans", dir.path("bulletin.ans"));

  replace_bulletin(dir.path("bulletin.ans"), kNew);

  EXPECT_TRUE(fs::is_symlink(dir.path("bulletin.ans")));
  EXPECT_EQ(dir.bytes_of("real/bulletin.ans"), kNew);
  EXPECT_EQ(names_in(dir.path("real")), std::set<std::string>{"bulletin.ans"});
}

TEST(BulletinFile, PathThatCannotBeCreatedFailsAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string bulletin;  // below the scratch directory
    int error;
  };
  const Case cases[] = {
      {"missing directory", "missing/bulletin.ans", ENOENT},
      {"dangling link into a missing directory", "to_missing.ans", ENOENT},
      {"a directory", "a_directory", EISDIR},
      {"a link to a directory", "to_directory.ans", EISDIR},
      {"a file used as a directory", "plain/bulletin.ans", ENOTDIR},
      {"a link that leads back to itself", "loop.ans", ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path("a_directory"));
    dir.make("plain", kOld);
    fs::create_symlink("missing/bulletin.ans", dir.path("to_missing.ans"));
    fs::create_symlink("a_directory", dir.path("to_directory.ans"));
    fs::create_symlink("loop.ans", dir.path("loop.ans"));
    const std::set<std::string> before = names_in(dir.path(""));
    const std::string path = dir.path(c.bulletin);

    const Failure failure = failure_of([&] { replace_bulletin(path, kNew); });

    EXPECT_EQ(failure.path(), path);
    EXPECT_EQ(failure.error().system_code(), c.error) << failure.what();
    EXPECT_NE(std::string(failure.what()).find(std::strerror(c.error)), std::string::npos)
        << failure.what();
    EXPECT_EQ(names_in(dir.path("")), before);
    EXPECT_TRUE(names_in(dir.path("a_directory")).empty());
    EXPECT_EQ(dir.bytes_of("plain"), kOld);
  }
}

#else
POSIX_ONLY_TEST(BulletinFile, SymbolicLinkStaysALinkAndItsTargetGetsTheContent,
                "symbolic links (Wine cannot make them)")
POSIX_ONLY_TEST(BulletinFile, DanglingLinkGetsItsTargetCreatedWhereItPoints,
                "symbolic links (Wine cannot make them)")
POSIX_ONLY_TEST(BulletinFile, PathThatCannotBeCreatedFailsAndLeavesNothingBehind,
                "symbolic links and ENOTDIR; the Windows cases are in "
                "WindowsPathThatCannotBeCreatedFailsAndLeavesNothingBehind")
#endif

TEST(BulletinFile, EmptyPathFails) {
  const Failure failure = failure_of([] { replace_bulletin("", kNew); });
  EXPECT_TRUE(failure.error().is(platform::ErrorKind::not_found)) << failure.what();
}

#ifndef _WIN32

// Runs `body` in a child process and gives its exit status (or 128 plus
// the signal that ended it). With `unprivileged`, a child of root runs as
// nobody, so that permission bits refuse it what they refuse any user, and
// so that a replacement gone wrong cannot put a regular file in place of a
// system device.
template <class Body>
int status_of_child(bool unprivileged, Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (unprivileged && !testing::drop_to_nobody()) ::_exit(100);
    int status = 101;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BulletinFile, FullDeviceIsWrittenInPlaceAndTheWriteFails) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);  // the child may be nobody
  fs::create_symlink("/dev/full", dir.path("bulletin.ans"));
  const std::set<std::string> dev_before = names_in("/dev");
  const std::string paths[] = {"/dev/full", dir.path("bulletin.ans")};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const int status = status_of_child(true, [&] {
      try {
        replace_bulletin(path, kNew);
      } catch (const Failure& failure) {
        return failure.error().system_code() == ENOSPC && failure.path() == path ? 0 : 1;
      }
      return 2;
    });
    EXPECT_EQ(status, 0) << "1: another failure, 2: no failure, 100: cannot become nobody";
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_symlink(dir.path("bulletin.ans")));
  EXPECT_EQ(names_in("/dev"), dev_before);
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
}

TEST(BulletinFile, FifoIsWrittenInPlace) {
  TempDir dir;
  const std::string fifo = dir.path("bulletin.ans");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Our own end of the FIFO, open for reading before the bulletin is
  // written, so the writer need not wait; non-blocking, so a bulletin that
  // went elsewhere shows as nothing received rather than as a hang.
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  replace_bulletin(fifo, kNew);

  std::string received(kNew.size() + 1, '\0');
  const ssize_t got = ::read(reader, received.data(), received.size());
  ::close(reader);
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(received, kNew);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
}

// The write is stopped by a file-size limit in a child process, as the
// program meets it: SIGXFSZ ignored, so write() reports EFBIG.
TEST(BulletinFile, FileSizeLimitLeavesTheOldBulletinByteForByte) {
  TempDir dir;
  const std::string path = dir.make("bulletin.ans", kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  const int status = status_of_child(false, [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    try {
      replace_bulletin(path, kNew);  // 3002 bytes, more than the limit
    } catch (const Failure& failure) {
      return failure.error().system_code() == EFBIG && failure.path() == path ? 0 : 11;
    }
    return 12;
  });
  EXPECT_EQ(status, 0) << "10: no limit, 11: another failure, 12: no failure, 153: SIGXFSZ";

  EXPECT_EQ(dir.bytes_of("bulletin.ans"), kOld);
  EXPECT_EQ(permissions_of(path), 0644);
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
}

// Only a privileged run can make a file that belongs to someone else; the
// replacement must hand the bulletin back to its owner, or the board's
// user could lose the right to read its own bulletin.
TEST(BulletinFile, ReplacementKeepsTheOwnerWhenRunPrivileged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempDir dir;
  const std::string path = dir.make("bulletin.ans", kOld);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

  replace_bulletin(path, kNew);

  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(dir.bytes_of("bulletin.ans"), kNew);
}

// An unprivileged run that may not write the old bulletin fails as an
// in-place write would, even though a rename would get past it: the
// directory is the running user's own and writable. Root may write any
// file, so a root test process runs the replacement as nobody, over a
// directory and a bulletin that belong to nobody.
TEST(BulletinFile, BulletinThatCannotBeOpenedForWritingFails) {
  TempDir dir;
  const std::string path = dir.make("bulletin.ans", kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path("").c_str(), testing::kNobody, testing::kNobodyGroup), 0);
    ASSERT_EQ(::chown(path.c_str(), testing::kNobody, testing::kNobodyGroup), 0);
  }

  const int status = status_of_child(true, [&] {
    // The directory must be the child's to write, or the refusal could
    // come from the way to it rather than from the bulletin's bits.
    if (::access(dir.path("").c_str(), W_OK | X_OK) != 0) return 3;
    try {
      replace_bulletin(path, kNew);
    } catch (const Failure& failure) {
      return failure.error().system_code() == EACCES ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(status, 0) << "1: another failure than EACCES, 2: no failure, 3: the directory is "
                          "out of reach, 100: cannot become nobody";

  EXPECT_EQ(dir.bytes_of("bulletin.ans"), kOld);
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
}

#else
POSIX_ONLY_TEST(BulletinFile, FullDeviceIsWrittenInPlaceAndTheWriteFails, "/dev/full")
POSIX_ONLY_TEST(BulletinFile, FifoIsWrittenInPlace, "FIFOs")
POSIX_ONLY_TEST(BulletinFile, FileSizeLimitLeavesTheOldBulletinByteForByte, "file-size limits")
POSIX_ONLY_TEST(BulletinFile, ReplacementKeepsTheOwnerWhenRunPrivileged, "owners and chown")
POSIX_ONLY_TEST(BulletinFile, BulletinThatCannotBeOpenedForWritingFails,
                "permission bits; the Windows case is ReadOnlyBulletinFailsAndStaysAsItWas")

// ---- Windows ---------------------------------------------------------------------

DWORD attributes_of(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

TEST(BulletinFile, ExistingBulletinIsReplacedEntirelyAndKeepsItsAttributes) {
  TempDir dir;
  const std::string path = dir.make("bulletin.ans", std::string(10000, 'x'));
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const DWORD before = attributes_of(path);

  replace_bulletin(path, kNew);

  EXPECT_EQ(bytes_at(path), kNew);
  EXPECT_EQ(attributes_of(path), before);
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
}

// The owner marks a bulletin read-only to keep it; the system would let a
// privileged run (and Wine any run) replace it all the same.
TEST(BulletinFile, ReadOnlyBulletinFailsAndStaysAsItWas) {
  TempDir dir;
  const std::string path = dir.make("bulletin.ans", kOld);
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

  const Failure failure = failure_of([&] { replace_bulletin(path, kNew); });

  EXPECT_TRUE(failure.error().is(platform::ErrorKind::permission_denied)) << failure.what();
  EXPECT_EQ(failure.path(), path);
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir.bytes_of("bulletin.ans"), kOld);
  EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
}

// A caller's door program may hold the bulletin open. Without delete
// sharing the file cannot be replaced; with it, it can.
TEST(BulletinFile, BulletinHeldOpenWithoutDeleteSharingFailsAndStaysAsItWas) {
  struct Case {
    const char* name;
    DWORD sharing;
  };
  for (const Case c : {Case{"no sharing", 0}, Case{"read sharing", FILE_SHARE_READ},
                       Case{"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.make("bulletin.ans", kOld);
    const HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const Failure failure = failure_of([&] { replace_bulletin(path, kNew); });
    ::CloseHandle(held);

    EXPECT_EQ(failure.path(), path);
    EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
    EXPECT_EQ(dir.bytes_of("bulletin.ans"), kOld);
    EXPECT_EQ(names_in(dir.path("")), std::set<std::string>{"bulletin.ans"});
  }
}

TEST(BulletinFile, NulDeviceIsWrittenInPlace) {
  for (const char* device : {"NUL", "nul", "NUL:"}) {
    SCOPED_TRACE(device);
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path(""));
    replace_bulletin(device, kNew);
    fs::current_path(before);
    EXPECT_TRUE(names_in(dir.path("")).empty());
  }
}

TEST(BulletinFile, WindowsPathThatCannotBeCreatedFailsAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string bulletin;  // below the scratch directory
    platform::ErrorKind kind;
  };
  const Case cases[] = {
      {"missing directory", "missing\\bulletin.ans", platform::ErrorKind::not_found},
      {"missing directory, forward slash", "missing/bulletin.ans", platform::ErrorKind::not_found},
      {"a directory", "a_directory", platform::ErrorKind::is_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path("a_directory"));
    const std::set<std::string> before = names_in(dir.path(""));
    const std::string path = dir.path(c.bulletin);

    const Failure failure = failure_of([&] { replace_bulletin(path, kNew); });

    EXPECT_EQ(failure.path(), path);
    EXPECT_TRUE(failure.error().is(c.kind)) << failure.what();
    EXPECT_EQ(names_in(dir.path("")), before);
    EXPECT_TRUE(names_in(dir.path("a_directory")).empty());
  }
}
#endif

}  // namespace
}  // namespace quillory
