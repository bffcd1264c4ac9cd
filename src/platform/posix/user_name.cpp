#include "platform/posix/user_name.h"

#include <pwd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace quillory::platform {

std::string user_name(uid_t uid) {
  // A buffer too small for the entry is doubled, up to 1 MiB.
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr && found->pw_name != nullptr ? std::string(found->pw_name)
                                                                       : std::string();
  }
}

}  // namespace quillory::platform
