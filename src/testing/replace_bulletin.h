// Test support: a bulletin put in place in one step. The program always
// prepares both bulletins before it commits either; the tests of one
// bulletin's replacement (bulletin/bulletin_file.h) need only this.
#pragma once

#include <string>
#include <string_view>

#include "bulletin/bulletin_file.h"

namespace quillory::testing {

// Makes the file at `path` hold exactly `content`, with the failures and
// the guarantees of PreparedBulletin.
inline void replace_bulletin(const std::string& path, std::string_view content) {
  PreparedBulletin(BulletinPlace("the bulletin", path), content).commit();
}

}  // namespace quillory::testing
